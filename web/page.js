// The page's script: hands a dropped or chosen file to the program's reader
// and writer, and shows code.c, its two buttons and the preview, or the
// program's message with what it means.
'use strict';

// Each pixel's grey from its two bits, as the reader sorts them: D and L
// both set is black, D alone 128, L alone 192, neither white.
const GREY_OF_BITS = { '11': 0, '10': 128, '01': 192, '00': 255 };
// Screen pixels per image pixel in the preview.
const SCALE = 8;

const element = (id) => document.getElementById(id);
const utf8 = new TextEncoder();

// The module's strings are UTF-8 in its memory, ended by a zero byte.
function c_bytes(module, pointer) {
  const end = module.HEAPU8.indexOf(0, pointer);
  return module.HEAPU8.slice(pointer, end);
}

function c_string(module, pointer) {
  return new TextDecoder().decode(c_bytes(module, pointer));
}

// The file name goes in as UTF-8 with its zero byte, the bytes as they are.
function convert(module, name, bytes) {
  const encoded = utf8.encode(name);
  const name_pointer = module._malloc(encoded.length + 1);
  const bytes_pointer = module._malloc(Math.max(bytes.length, 1));
  module.HEAPU8.set(encoded, name_pointer);
  module.HEAPU8[name_pointer + encoded.length] = 0;
  module.HEAPU8.set(bytes, bytes_pointer);
  const message = c_string(module, module._page_convert(name_pointer, bytes_pointer, bytes.length));
  module._free(bytes_pointer);
  module._free(name_pointer);
  if (message !== '') {
    return { message };
  }
  const rows = [];
  for (let row = 0; row < module._page_height(); row += 1) {
    rows.push({ d: module._page_d_mask(row) >>> 0, l: module._page_l_mask(row) >>> 0 });
  }
  return { text: c_bytes(module, module._page_text()), width: module._page_width(), rows };
}

// Draws one image pixel as a SCALE x SCALE square, so nothing is smoothed.
function draw(canvas, width, rows, grey_at, label) {
  canvas.width = width * SCALE;
  canvas.height = rows.length * SCALE;
  canvas.setAttribute('aria-label', label);
  const context = canvas.getContext('2d');
  rows.forEach((masks, row) => {
    for (let column = 0; column < width; column += 1) {
      const bit = 2 ** (width - 1 - column);
      const grey = grey_at(Math.floor(masks.d / bit) % 2, Math.floor(masks.l / bit) % 2);
      context.fillStyle = `rgb(${grey},${grey},${grey})`;
      context.fillRect(column * SCALE, row * SCALE, SCALE, SCALE);
    }
  });
}

function show_preview(result) {
  const size = `${result.width} by ${result.rows.length} pixels`;
  draw(element('sprite'), result.width, result.rows, (d, l) => GREY_OF_BITS[`${d}${l}`],
    `The sprite, ${size}`);
  draw(element('d-plane'), result.width, result.rows, (d) => (d ? 0 : 255), `Its D plane, ${size}`);
  draw(element('l-plane'), result.width, result.rows, (d, l) => (l ? 0 : 255), `Its L plane, ${size}`);
}

// What was shown for an earlier file goes before anything of this one shows.
function clear() {
  element('waiting').hidden = true;
  element('source').hidden = true;
  element('rejection').hidden = true;
  element('conversion').hidden = true;
  element('code').textContent = '';
  element('copied').textContent = '';
}

// How many times a result was shown: a script that drives the page waits
// for the next one.
function count_answer() {
  const root = document.documentElement;
  root.dataset.answers = String(Number(root.dataset.answers || '0') + 1);
}

function show_message(message, name) {
  clear();
  count_answer();
  if (name !== undefined) {
    element('file-name').textContent = name;
    element('source').hidden = false;
  }
  element('message').textContent = message;
  element('explanation').textContent = EXPLANATIONS[message] || '';
  element('rejection').hidden = false;
}

let shown = null;

function show_conversion(result, name) {
  clear();
  count_answer();
  shown = result;
  element('file-name').textContent = name;
  element('source').hidden = false;
  element('code').textContent = new TextDecoder().decode(result.text);
  show_preview(result);
  element('conversion').hidden = false;
}

async function start() {
  const module = await bmp2planesModule();
  const needed = module._page_bytes_needed();
  // A later file wins over one still being read.
  let latest = 0;

  async function take(files) {
    latest += 1;
    const turn = latest;
    if (files.length !== 1) {
      show_message(c_string(module, files.length === 0 ? module._page_no_image_message()
        : module._page_too_many_message()));
      return;
    }
    const file = files[0];
    let bytes;
    try {
      // Never more than the reader asks for, whatever the file's size.
      bytes = new Uint8Array(await file.slice(0, needed).arrayBuffer());
    } catch {
      bytes = null;
    }
    if (turn !== latest) {
      return;
    }
    if (bytes === null) {
      show_message(c_string(module, module._page_unreadable_message()), file.name);
      return;
    }
    const result = convert(module, file.name, bytes);
    if (result.message !== undefined) {
      show_message(result.message, file.name);
    } else {
      show_conversion(result, file.name);
    }
  }

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    take(event.dataTransfer.files);
  });
  const chooser = element('chooser');
  chooser.addEventListener('change', () => {
    take(chooser.files);
    // Choosing the same file again converts it again.
    chooser.value = '';
  });

  element('copy').addEventListener('click', async () => {
    const text = new TextDecoder().decode(shown.text);
    try {
      await navigator.clipboard.writeText(text);
      element('copied').textContent = 'Copied.';
    } catch {
      element('copied').textContent = 'The browser did not let the page copy: select the lines and copy them.';
    }
  });
  element('download').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([shown.text], { type: 'application/octet-stream' }));
    link.download = 'code.c';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  });
  chooser.disabled = false;
  document.documentElement.dataset.ready = 'yes';
}

start();
