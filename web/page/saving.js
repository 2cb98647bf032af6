// Saving: the code.c shown, copied or saved, and the sprite saved as the
// bitmap the program turns back into it. Where the browser has a save
// dialog, the user picks the name there and a bitmap's name gives the
// sprite's; elsewhere the file is downloaded, and the page
// says what a name the browser gives it would do.
import { element, state } from './state.js';
import { core } from './core.js';

const utf8 = new TextEncoder();
const BITMAP_TYPE = { description: 'Bitmap', accept: { 'image/bmp': ['.bmp'] } };
const C_TYPE = { description: 'C source', accept: { 'text/x-c': ['.c', '.h'] } };

const has_dialog = () => typeof window.showSaveFilePicker === 'function';

// A note on what a button just did, kept until the focus moves on from it.
let noted = null;
function note(status, owner, text) {
  status.textContent = text;
  noted = text === '' ? null : { status, owner };
}

export function render_saving() {
  state.text = core.code_text();
  element('code').textContent = state.text;
  const stem = core.stem();
  const can_save = core.saves_under(stem);
  element('save').disabled = !can_save;
  const rule = core.saved_name_rule();
  element('save-note').textContent = !can_save ? `The arrays SD${stem} and SL${stem} cannot be saved as ` +
    'a bitmap under their name: a bitmap\'s file name gives its arrays their name, and only names of ' +
    `${rule} are C names that come back the same. Rename them above.`
    : has_dialog() ? `A bitmap's file name gives its arrays their name: if you pick another name than ` +
    `${stem}.bmp as you save, the sprite is renamed to match; a name of other characters than ${rule} ` +
    'is saved as it is, to be renamed before bmp2planes converts it.'
    : `A bitmap's file name gives its arrays their name: if the browser saves it under another, as it ` +
    `may when a ${stem}.bmp is there already, rename the file ${stem}.bmp before bmp2planes converts it.`;
}

function download_link(bytes, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The file the user picks in the browser's save dialog, offered under
// `name`: null when the dialog was closed without a name, or when the
// browser has none to show, which `fallback()` is then left to answer.
async function picked_file(name, type, fallback) {
  try {
    return await window.showSaveFilePicker({ suggestedName: name, types: [type] });
  } catch (error) {
    if (error.name !== 'AbortError') {
      fallback();
    }
    return null;
  }
}

async function write(handle, bytes) {
  const writable = await handle.createWritable();
  await writable.write(bytes);
  await writable.close();
}

// Saves `bytes` under the name the user picks, `name` offered; downloads
// them where the browser has no dialog. The note goes in `status`.
export async function download(bytes, name, status = element('copied'), owner = document.activeElement) {
  if (!has_dialog()) {
    download_link(bytes, name);
    return;
  }
  const handle = await picked_file(name, C_TYPE, () => download_link(bytes, name));
  if (handle === null) {
    return;
  }
  try {
    await write(handle, bytes);
    note(status, owner, `Saved as ${handle.name}.`);
  } catch (error) {
    note(status, owner, `${handle.name} was not saved: ${error.message}`);
  }
}

// The sprite renamed, as the field for its name renames it: one step that
// undo takes back.
function rename_sprite(stem) {
  const field = element('stem');
  field.value = stem;
  field.dispatchEvent(new Event('change'));
}

// The bitmap saved under the name the user picks. The program names the
// arrays after the file, so a name that would give other C names than the
// sprite's renames the sprite. One that gives no C name is written all the
// same, with a note to rename the file: by the time the page has the name,
// Chromium has made the file, or emptied the one of that name that was
// there, so that refusing it would leave nothing in its place.
async function save_bitmap(owner) {
  const status = element('saved');
  const { bytes, name } = core.bitmap();
  if (!has_dialog()) {
    download_link(bytes, name);
    return;
  }
  const handle = await picked_file(name, BITMAP_TYPE, () => download_link(bytes, name));
  if (handle === null) {
    return;
  }
  const stem = core.stem_of(handle.name);
  const named = core.saves_under(stem);
  const renamed = named && stem !== core.stem();
  if (renamed) {
    rename_sprite(stem);
  }
  try {
    await write(handle, bytes);
    note(status, owner, !named ? `Saved as ${handle.name}, but bmp2planes would name its arrays SD${stem} and ` +
      `SL${stem}, which are not C names: rename the file ${core.stem()}.bmp, or another name of ` +
      `${core.saved_name_rule()}, before it converts it.`
      : renamed ? `Saved as ${handle.name}, and the sprite renamed ${stem} to match: ` +
      `bmp2planes names its arrays SD${stem} and SL${stem}. Undo takes the old name back.`
      : `Saved as ${handle.name}.`);
  } catch (error) {
    note(status, owner, `${handle.name} was not saved: ${error.message}`);
  }
}

export function set_up_saving() {
  const copied = element('copied');
  element('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(state.text);
      note(copied, element('copy'), 'Copied.');
    } catch {
      note(copied, element('copy'), 'The browser did not let the page copy: select the lines and copy them.');
    }
  });
  // A note is about what its button just did: it goes when the focus moves on.
  document.addEventListener('focusin', (event) => {
    if (noted !== null && event.target !== noted.owner) {
      note(noted.status, null, '');
    }
  });
  element('download').addEventListener('click', () => {
    note(copied, null, '');
    download(utf8.encode(state.text), 'code.c', copied, element('download'));
  });
  element('save').addEventListener('click', () => {
    note(element('saved'), null, '');
    save_bitmap(element('save'));
  });
}
