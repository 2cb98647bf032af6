// Input: a file dropped, pasted or chosen is read by what it holds (see
// files.js), and declarations pasted, dropped or typed into the box go to
// the reader of declarations; each answer is then shown.
import { element, state } from './state.js';
import { core } from './core.js';
import { show_message, show_sprite } from './answer.js';
import { read_file } from './files.js';
import { restore, snapshot } from './history.js';
import { join_set, read_others } from './sprites.js';

// A drag that holds files, as a file manager's does; a text's holds none.
const holds_files = (transfer) => Boolean(transfer) && Array.from(transfer.types || []).includes('Files');

// A file's first bytes, never more than the module asks for, whatever the
// file's size; null for a folder, which cannot be opened, though Firefox
// hands it over as an empty file, and for a file the browser cannot read.
async function first_bytes(file, folder) {
  try {
    const most = Math.max(state.needed, state.other_bytes);
    return folder ? null : new Uint8Array(await file.slice(0, most).arrayBuffer());
  } catch {
    return null;
  }
}

// Each file read as when it comes alone; the answer for each, in order,
// or null, and the sprite left as it is, once a later file has come
// (`wanted()` false).
async function read_each(files, folders, wanted) {
  const answers = [];
  for (const [index, file] of Array.from(files).entries()) {
    const bytes = await first_bytes(file, folders[index]);
    if (!wanted()) {
      return null;
    }
    const answer = bytes === null ? { message: core.unreadable_message(), detail: '' }
      : await read_file(file.name, bytes, wanted);
    if (answer === null) {
      return null;
    }
    answers.push({ name: file.name, ...answer, sprite: answer.message === '' ? { ...snapshot(), source: file.name } : null });
  }
  return answers;
}

async function take(files, folders = []) {
  state.latest += 1;
  const turn = state.latest;
  if (files.length === 0) {
    show_message(core.files_message(files.length));
    return;
  }
  // The module's sprite is read over by each file: the set's current one
  // is kept aside first, even while a message hides it.
  const before = state.set.length === 0 ? null : snapshot();
  const answers = await read_each(files, folders, () => turn === state.latest);
  if (answers === null) {
    return;
  }
  const [first] = answers;
  if (answers.length === 1) {
    if (first.message !== '') {
      show_message(first.message, first.name, first.detail);
    } else {
      show_sprite(first.name, first.more);
    }
    return;
  }
  // Several at once join the set, each that the program would take.
  const sprites = answers.filter((answer) => answer.sprite !== null)
    .flatMap((answer) => [answer.sprite, ...(answer.more ?? [])]);
  const refused = answers.filter((answer) => answer.sprite === null);
  if (sprites.length === 0) {
    show_message(first.message, first.name, refused.slice(1).map(({ name, message }) => `${name}: ${message}.`).join(' '));
    return;
  }
  if (before !== null) {
    restore(before);
  }
  join_set(sprites, refused);
}

// Declarations pasted or dropped, read once. Text that holds none is not
// for the page: false, and nothing changes, unless `always` asks for the
// message. The first sprite takes the current one's place, as one sprite's
// text does, and the others follow it in the set. `shown(answer)` is called
// once the answer is shown.
function open_text(text, always, shown = () => {}) {
  const turn = state.latest + 1;
  const answer = core.read_declarations(text);
  if (!always && !answer.found) {
    return false;
  }
  state.latest = turn;
  if (answer.message !== '') {
    show_message(answer.message, undefined, answer.too_long ? TOO_LONG_FOR_BOX : '');
  } else {
    show_sprite(undefined, read_others(answer.count, undefined));
  }
  shown(answer);
  return true;
}

// A text past the reader's limit is not put in the box, nor one of more
// lines than the box lays out quickly: a box of many megabytes held the tab
// for minutes, and one of a million short lines for 6 s in Chromium and 2 s
// in Firefox, where 10,000 lines took a few tens of milliseconds.
const TOO_LONG_FOR_BOX = 'The text was not put in the box above.';
const MAX_BOX_LINES = 10000;

function has_lines_over(text, most) {
  let count = 0;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) {
    count += 1;
    if (count >= most) {
      return true;
    }
  }
  return false;
}

// What a browser's "Copy image" puts on the clipboard: the image as a PNG
// of the pixels it shows, and the page's <img> as HTML. A selection of a
// page that holds a picture gives the HTML alone.
const from_web_page = (data) => /<img[\s>]/i.test(data.getData('text/html'));
const PICTURE_WITHOUT_IMAGE = 'The clipboard holds a picture of a web page, not its image';
const PICTURE_WITHOUT_IMAGE_DETAIL = 'Copy the picture alone with the browser\'s Copy image, or save it and ' +
  'drop or choose the file.';

// After an image copied from a web page opened as the sprite, the note that
// its pixels are the browser's, unless another answer has come since.
function note_copied(data, turn) {
  const copied = from_web_page(data);
  return () => {
    element('copied-image').hidden = !copied || turn !== state.latest || element('conversion').hidden;
  };
}

export function set_up_input() {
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
      take(data.files).then(note_copied(data, state.latest));
    } else if (data && !editable(event.target) && open_text(data.getData('text/plain'), false)) {
      event.preventDefault();
    } else if (data && !editable(event.target) && from_web_page(data)) {
      event.preventDefault();
      state.latest += 1;
      show_message(PICTURE_WITHOUT_IMAGE, undefined, PICTURE_WITHOUT_IMAGE_DETAIL);
    }
  });
  // Arrays pasted or dropped into the box take the place of what it held,
  // which would otherwise be read first; any other text goes in as usual.
  // The answer comes first; the box is filled a frame later, as a box of
  // many lines takes long to lay out, and never with a text too long to read.
  const replace_box = (event, transfer) => {
    const text = transfer ? transfer.getData('text/plain') : '';
    const turn = state.latest + 1;
    open_text(text, false, (answer) => {
      event.preventDefault();
      event.stopPropagation();
      if (answer.too_long || has_lines_over(text, MAX_BOX_LINES)) {
        arrays.value = '';
        arrays.placeholder = answer.too_long ? TOO_LONG_FOR_BOX
          : `${TOO_LONG_FOR_BOX} It has more than ${MAX_BOX_LINES.toLocaleString('en')} lines.`;
        return;
      }
      requestAnimationFrame(() => setTimeout(() => {
        if (turn === state.latest) {
          arrays.value = text;
          arrays.placeholder = '';
        }
      }));
    });
  };
  arrays.addEventListener('paste', (event) => replace_box(event, event.clipboardData));
  arrays.addEventListener('drop', (event) => {
    if (!holds_files(event.dataTransfer)) {
      replace_box(event, event.dataTransfer);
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
}
