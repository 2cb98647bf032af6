// The page's script: hands a dropped, pasted or chosen file to the program's
// reader and writer, or pasted arrays to the reader of declarations, and
// shows code.c, its buttons, the preview and a grid to draw on, or the
// message with what it means. Every grey and every bit comes from the module.
'use strict';

// The preview's largest scale, in screen pixels per image pixel, and the
// grid's smallest and largest cells.
const MAX_SCALE = 8;
const MIN_CELL = 6;
const MAX_CELL = 24;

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

// Calls `call` with `text` as a UTF-8 string with its zero byte, freed after.
function with_c_string(module, text, call) {
  const encoded = utf8.encode(text);
  const pointer = module._malloc(encoded.length + 1);
  module.HEAPU8.set(encoded, pointer);
  module.HEAPU8[pointer + encoded.length] = 0;
  try {
    return call(pointer);
  } finally {
    module._free(pointer);
  }
}

// The file name goes in as UTF-8 with its zero byte, the bytes as they are.
function convert(module, name, bytes) {
  const bytes_pointer = module._malloc(Math.max(bytes.length, 1));
  module.HEAPU8.set(bytes, bytes_pointer);
  const message = with_c_string(module, name,
    (name_pointer) => c_string(module, module._page_convert(name_pointer, bytes_pointer, bytes.length)));
  module._free(bytes_pointer);
  if (message !== '') {
    return { message };
  }
  const rows = [];
  for (let row = 0; row < module._page_height(); row += 1) {
    rows.push({ d: module._page_d_mask(row) >>> 0, l: module._page_l_mask(row) >>> 0 });
  }
  const stem = with_c_string(module, name, (pointer) => c_string(module, module._page_stem_of(pointer)));
  return { text: c_bytes(module, module._page_text()), width: module._page_width(), rows, stem };
}

// The sprite the module read from declarations.
function read_sprite(module) {
  const rows = [];
  for (let row = 0; row < module._page_sprite_height(); row += 1) {
    rows.push({ d: module._page_sprite_d_mask(row) >>> 0, l: module._page_sprite_l_mask(row) >>> 0 });
  }
  return {
    text: c_bytes(module, module._page_sprite_text()), width: module._page_sprite_width(), rows,
    stem: c_string(module, module._page_sprite_stem()),
  };
}

// Hands a drawn sprite to the module, which makes its code.c.
function load_sprite(module, sprite) {
  with_c_string(module, sprite.stem,
    (pointer) => module._page_start_sprite(pointer, sprite.width, sprite.rows.length));
  sprite.rows.forEach((masks, row) => module._page_set_sprite_row(row, masks.d, masks.l));
  sprite.text = c_bytes(module, module._page_sprite_text());
}

// The four greys, each with its two bits, as the module's table has them.
function read_palette(module) {
  const palette = [];
  for (let index = 0; index < module._page_palette_size(); index += 1) {
    palette.push({
      grey: module._page_palette_grey(index), d: module._page_palette_in_d(index),
      l: module._page_palette_in_l(index),
    });
  }
  return palette;
}

const grey_name = (grey) => (grey === 0 ? 'black' : grey === 255 ? 'white' : `grey ${grey}`);
const bit_of = (width, column) => 2 ** (width - 1 - column);
const bit_at = (mask, width, column) => Math.floor(mask / bit_of(width, column)) % 2;

// The size of an image pixel on screen, so that the three pictures side by
// side fit the column and the tallest sprite half the window's height.
function preview_scale(width, height) {
  const room = element('result').clientWidth;
  const across = Math.floor((room - 40) / (3 * width));
  const down = Math.floor((window.innerHeight / 2) / Math.max(height, 1));
  return Math.max(1, Math.min(MAX_SCALE, across, down));
}

function grid_cell(width, height) {
  const room = element('result').clientWidth;
  const across = Math.floor((room - 4) / width);
  const down = Math.floor((window.innerHeight * 0.8) / Math.max(height, 1));
  return Math.max(Math.min(MIN_CELL, across), Math.min(MAX_CELL, across, down));
}

// Draws one image pixel as a square of `scale`, so nothing is smoothed.
function draw(canvas, width, rows, scale, grey_at, label) {
  canvas.width = width * scale;
  canvas.height = rows.length * scale;
  canvas.dataset.scale = String(scale);
  canvas.setAttribute('aria-label', label);
  const context = canvas.getContext('2d');
  rows.forEach((masks, row) => {
    for (let column = 0; column < width; column += 1) {
      const grey = grey_at(bit_at(masks.d, width, column), bit_at(masks.l, width, column));
      context.fillStyle = `rgb(${grey},${grey},${grey})`;
      context.fillRect(column * scale, row * scale, scale, scale);
    }
  });
}

// What was shown for an earlier file goes before anything of this one shows.
function clear() {
  element('waiting').hidden = true;
  element('source').hidden = true;
  element('sprite-source').hidden = true;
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

// A drag that holds files, as a file manager's does; a text's holds none.
const holds_files = (transfer) => Boolean(transfer) && Array.from(transfer.types || []).includes('Files');

async function start() {
  const module = await bmp2planesModule();
  const needed = module._page_bytes_needed();
  const palette = read_palette(module);
  const grey_of_bits = (d, l) => palette.find((entry) => entry.d === d && entry.l === l).grey;
  // A later file wins over one still being read.
  let latest = 0;
  // The sprite on screen: its name, width, rows of masks and code.c's bytes.
  let shown = null;
  let history = [];
  let cursor = { row: 0, column: 0 };
  let chosen = palette.findIndex((entry) => entry.grey === 0);
  let stroke = null;

  // A browser changes a download's name that is empty, begins or ends with
  // a space or holds a colon, and the bitmap would then give other arrays:
  // only the names a new sprite may have are saved.
  const savable = new RegExp(`^(?:${element('new-name').pattern})$`);

  function render() {
    const { width, rows } = shown;
    const can_save = savable.test(shown.stem);
    element('save').disabled = !can_save;
    element('save-note').textContent = can_save ? '' : `The arrays SD${shown.stem} and SL${shown.stem} cannot ` +
      'be saved as a bitmap under their name: a bitmap\'s file name gives its arrays their name, and only ' +
      'letters, digits and underscores, not a digit first, come back the same. Rename the arrays in the box ' +
      'above and open them again, or start a new sprite with such a name.';
    element('code').textContent = new TextDecoder().decode(shown.text);
    const scale = preview_scale(width, rows.length);
    const size = `${width} by ${rows.length} pixels`;
    draw(element('sprite'), width, rows, scale, grey_of_bits, `The sprite, ${size}`);
    draw(element('d-plane'), width, rows, scale, (d) => (d ? 0 : 255), `Its D plane, ${size}`);
    draw(element('l-plane'), width, rows, scale, (d, l) => (l ? 0 : 255), `Its L plane, ${size}`);
    render_grid();
    element('add-row').disabled = rows.length >= module._page_max_rows();
    element('remove-row').disabled = rows.length === 0;
    element('undo').disabled = history.length === 0;
  }

  function render_grid() {
    const { width, rows } = shown;
    const grid = element('grid');
    const cell = grid_cell(width, rows.length);
    draw(grid, width, rows, cell, grey_of_bits, `Drawing grid, ${width} by ${rows.length} pixels`);
    grid.dataset.cell = String(cell);
    const context = grid.getContext('2d');
    context.strokeStyle = '#888';
    context.lineWidth = 1;
    // Between the cells; the canvas's border is the outer line.
    context.beginPath();
    for (let column = 1; column < width; column += 1) {
      context.moveTo(column * cell - 0.5, 0);
      context.lineTo(column * cell - 0.5, rows.length * cell);
    }
    for (let row = 1; row < rows.length; row += 1) {
      context.moveTo(0, row * cell - 0.5);
      context.lineTo(width * cell, row * cell - 0.5);
    }
    context.stroke();
    if (rows.length > 0 && document.activeElement === grid) {
      context.strokeStyle = '#e00';
      context.lineWidth = 2;
      context.strokeRect(cursor.column * cell + 1, cursor.row * cell + 1, cell - 3, cell - 3);
    }
    describe_cursor();
  }

  function describe_cursor() {
    if (shown.rows.length === 0) {
      element('cursor').textContent = 'No rows.';
      return;
    }
    const masks = shown.rows[cursor.row];
    const grey = grey_of_bits(bit_at(masks.d, shown.width, cursor.column), bit_at(masks.l, shown.width, cursor.column));
    element('cursor').textContent = `Row ${cursor.row + 1}, column ${cursor.column + 1}: ${grey_name(grey)}.`;
  }

  // A new sprite on screen, from a file, from arrays or new: its own history.
  function show_sprite(sprite, name) {
    clear();
    count_answer();
    shown = sprite;
    history = [];
    cursor = { row: 0, column: 0 };
    if (name !== undefined) {
      element('file-name').textContent = name;
      element('source').hidden = false;
    } else {
      element('sprite-name').textContent = `SD${sprite.stem}, SL${sprite.stem}`;
      element('sprite-source').hidden = false;
    }
    element('conversion').hidden = false;
    render();
  }

  // Each change can be undone; code.c and the pictures follow it.
  function remember() {
    history.push({ width: shown.width, rows: shown.rows.map((masks) => ({ ...masks })) });
  }

  function changed() {
    element('copied').textContent = '';
    load_sprite(module, shown);
    render();
  }

  function set_pixel(row, column, index) {
    const entry = palette[index];
    const bit = bit_of(shown.width, column);
    const masks = shown.rows[row];
    const set = (mask, on) => (bit_at(mask, shown.width, column) ? mask - bit : mask) + (on ? bit : 0);
    const next = { d: set(masks.d, entry.d), l: set(masks.l, entry.l) };
    if (next.d === masks.d && next.l === masks.l) {
      return false;
    }
    shown.rows[row] = next;
    return true;
  }

  function choose_grey(index) {
    chosen = index;
    document.querySelector(`#palette input[value="${index}"]`).checked = true;
  }

  for (const [index, entry] of palette.entries()) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'grey';
    input.id = `grey-${index}`;
    input.value = String(index);
    input.checked = index === chosen;
    input.addEventListener('change', () => { chosen = index; });
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = `rgb(${entry.grey},${entry.grey},${entry.grey})`;
    label.append(input, swatch, ` ${index + 1}: ${grey_name(entry.grey)}`);
    element('palette').append(label);
  }

  async function take(files, folders = []) {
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
      // A folder cannot be opened, though Firefox hands it over as an empty
      // file. Never more than the reader asks for, whatever the file's size.
      bytes = folders[0] ? null : new Uint8Array(await file.slice(0, needed).arrayBuffer());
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
      show_sprite(result, file.name);
    }
  }

  // Declarations pasted or dropped. Text that holds none is not for the
  // page: false, and nothing changes, unless `always` asks for the message.
  function open_text(text, always) {
    if (!always && with_c_string(module, text, (pointer) => module._page_declarations_absent(pointer))) {
      return false;
    }
    latest += 1;
    const message = with_c_string(module, text, (pointer) => c_string(module, module._page_open_declarations(pointer)));
    if (message !== '') {
      show_message(message);
    } else {
      show_sprite(read_sprite(module));
    }
    return true;
  }

  const arrays = element('arrays');
  const editable = (target) => target === arrays || target instanceof HTMLInputElement;

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (holds_files(event.dataTransfer)) {
      document.body.classList.add('dragging');
    }
  });
  // Each dragover while a file is over the page puts the outline back.
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dragging');
    const transfer = event.dataTransfer;
    if (holds_files(transfer)) {
      event.preventDefault();
      // Only while the drop is handled does the browser say what is a folder.
      const folders = Array.from(transfer.items || []).filter((item) => item.kind === 'file')
        .map((item) => Boolean(item.webkitGetAsEntry && item.webkitGetAsEntry()?.isDirectory));
      take(transfer.files, folders);
      return;
    }
    // Text dropped on the box goes into it, as any text box takes it.
    if (editable(event.target)) {
      return;
    }
    event.preventDefault();
    open_text(transfer ? transfer.getData('text/plain') : '', false);
  });
  document.addEventListener('paste', (event) => {
    const data = event.clipboardData;
    if (data && data.files.length > 0) {
      event.preventDefault();
      take(data.files);
    } else if (data && !editable(event.target) && open_text(data.getData('text/plain'), false)) {
      event.preventDefault();
    }
  });
  arrays.addEventListener('input', (event) => {
    if (event.inputType === 'insertFromPaste' || event.inputType === 'insertFromDrop') {
      open_text(arrays.value, true);
    }
  });
  element('open').addEventListener('click', () => open_text(arrays.value, true));

  const chooser = element('chooser');
  element('choose').addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    take(chooser.files);
    // Choosing the same file again converts it again.
    chooser.value = '';
  });

  element('new-sprite').addEventListener('submit', (event) => {
    event.preventDefault();
    latest += 1;
    const sprite = {
      stem: element('new-name').value, width: Number(element('new-width').value),
      rows: Array.from({ length: Number(element('new-rows').value) }, () => ({ d: 0, l: 0 })),
    };
    load_sprite(module, sprite);
    show_sprite(sprite);
  });

  const grid = element('grid');
  function cell_at(event) {
    // Inside the canvas's border, at the size the page shows it.
    const box = grid.getBoundingClientRect();
    const cell = Number(grid.dataset.cell) * (grid.clientWidth / grid.width);
    const column = Math.floor((event.clientX - box.left - grid.clientLeft) / cell);
    const row = Math.floor((event.clientY - box.top - grid.clientTop) / cell);
    return row >= 0 && row < shown.rows.length && column >= 0 && column < shown.width ? { row, column } : null;
  }
  grid.addEventListener('pointerdown', (event) => {
    const at = cell_at(event);
    if (at === null) {
      return;
    }
    event.preventDefault();
    grid.focus();
    grid.setPointerCapture(event.pointerId);
    remember();
    stroke = { changed: false };
    cursor = at;
    stroke.changed = set_pixel(at.row, at.column, chosen);
    changed();
  });
  grid.addEventListener('pointermove', (event) => {
    const at = stroke === null ? null : cell_at(event);
    if (at !== null && set_pixel(at.row, at.column, chosen)) {
      stroke.changed = true;
      cursor = at;
      changed();
    }
  });
  const end_stroke = () => {
    // A click that changed nothing leaves nothing to undo.
    if (stroke !== null && !stroke.changed) {
      history.pop();
      element('undo').disabled = history.length === 0;
    }
    stroke = null;
  };
  grid.addEventListener('pointerup', end_stroke);
  grid.addEventListener('pointercancel', end_stroke);
  grid.addEventListener('focus', render_grid);
  grid.addEventListener('blur', render_grid);

  function undo() {
    const before = history.pop();
    if (before === undefined) {
      return;
    }
    shown.width = before.width;
    shown.rows = before.rows;
    cursor.row = Math.min(cursor.row, Math.max(shown.rows.length - 1, 0));
    changed();
  }

  function paint(index) {
    remember();
    if (!set_pixel(cursor.row, cursor.column, index)) {
      history.pop();
    }
    changed();
  }

  const MOVES = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
  grid.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'z') {
      event.preventDefault();
      undo();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey || shown.rows.length === 0) {
      return;
    }
    const digit = Number(event.key);
    if (MOVES[event.key] !== undefined) {
      const [down, across] = MOVES[event.key];
      cursor.row = Math.min(Math.max(cursor.row + down, 0), shown.rows.length - 1);
      cursor.column = Math.min(Math.max(cursor.column + across, 0), shown.width - 1);
      render_grid();
    } else if (Number.isInteger(digit) && digit >= 1 && digit <= palette.length) {
      choose_grey(digit - 1);
      paint(digit - 1);
    } else if (event.key === ' ' || event.key === 'Enter') {
      paint(chosen);
    } else {
      return;
    }
    event.preventDefault();
  });

  element('add-row').addEventListener('click', () => {
    remember();
    const at = shown.rows.length === 0 ? 0 : cursor.row + 1;
    shown.rows.splice(at, 0, { d: 0, l: 0 });
    cursor.row = at;
    changed();
  });
  element('remove-row').addEventListener('click', () => {
    remember();
    shown.rows.splice(cursor.row, 1);
    cursor.row = Math.min(cursor.row, Math.max(shown.rows.length - 1, 0));
    changed();
  });
  element('undo').addEventListener('click', undo);
  window.addEventListener('resize', () => {
    if (shown !== null) {
      render();
    }
  });

  function download(bytes, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  const copied = element('copied');
  element('copy').addEventListener('click', async () => {
    const text = new TextDecoder().decode(shown.text);
    try {
      await navigator.clipboard.writeText(text);
      copied.textContent = 'Copied.';
    } catch {
      copied.textContent = 'The browser did not let the page copy: select the lines and copy them.';
    }
  });
  // The note is about the copy just made: it goes when the focus moves on.
  document.addEventListener('focusin', (event) => {
    if (event.target !== element('copy')) {
      copied.textContent = '';
    }
  });
  element('download').addEventListener('click', () => {
    copied.textContent = '';
    download(shown.text, 'code.c');
  });
  element('save').addEventListener('click', () => {
    copied.textContent = '';
    load_sprite(module, shown);
    const pointer = module._page_sprite_bitmap();
    const bytes = module.HEAPU8.slice(pointer, pointer + module._page_sprite_bitmap_length());
    download(bytes, c_string(module, module._page_sprite_bitmap_name()));
  });

  for (const id of ['chooser', 'choose', 'open', 'new']) {
    element(id).disabled = false;
  }
  document.documentElement.dataset.ready = 'yes';
}

start();
