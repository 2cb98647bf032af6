// Saving: the code.c shown, copied or downloaded, and the sprite saved as
// the bitmap the program turns back into it, under a name the browser keeps.
import { element, state } from './state.js';
import { core } from './core.js';

const utf8 = new TextEncoder();

export function render_saving() {
  state.text = core.code_text();
  element('code').textContent = state.text;
  const stem = core.stem();
  const can_save = core.saves_under(stem);
  element('save').disabled = !can_save;
  element('save-note').textContent = can_save ? `A bitmap's file name gives its arrays their name: if the ` +
    `browser saves it under another, as it may when a ${stem}.bmp is there already, rename the file ` +
    `${stem}.bmp before bmp2planes converts it.` : `The arrays SD${stem} and SL${stem} cannot be saved as ` +
    'a bitmap under their name: a bitmap\'s file name gives its arrays their name, and only names of ' +
    `${core.saved_name_rule()} are C names that come back the same. Rename them above.`;
}

export function download(bytes, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

export function set_up_saving() {
  const copied = element('copied');
  element('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(state.text);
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
    download(utf8.encode(state.text), 'code.c');
  });
  element('save').addEventListener('click', () => {
    copied.textContent = '';
    const { bytes, name } = core.bitmap();
    download(bytes, name);
  });
}
