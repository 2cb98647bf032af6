// The reader's answer on screen: what was shown for an earlier file goes,
// then the message with what it means, or the sprite with its code.c, its
// preview and its grid.
import { element, state } from './state.js';
import { core } from './core.js';
import { render_preview } from './preview.js';
import { render_editor, start_history } from './editor.js';
import { render_saving } from './saving.js';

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

// The message, the file's name when one was read, and what more there is
// to say about it.
export function show_message(message, name, detail = '') {
  clear();
  count_answer();
  if (name !== undefined) {
    element('file-name').textContent = name;
    element('source').hidden = false;
  }
  element('message').textContent = message;
  // EXPLANATIONS is the page's: each message's text, from the build.
  element('explanation').textContent = EXPLANATIONS[message] || '';
  element('detail').textContent = detail;
  element('rejection').hidden = false;
}

// The module's sprite, new on screen: from the file `name`, or from arrays
// or the new sprite's form when there is none. It has a history of its own.
export function show_sprite(name) {
  clear();
  count_answer();
  state.shown = true;
  start_history();
  if (name !== undefined) {
    element('file-name').textContent = name;
    element('source').hidden = false;
  } else {
    const stem = core.stem();
    element('sprite-name').textContent = `SD${stem}, SL${stem}`;
    element('sprite-source').hidden = false;
  }
  element('conversion').hidden = false;
  render();
}

// Everything that shows the sprite, after any change to it.
export function render() {
  const width = core.width();
  const picture = core.picture();
  render_saving();
  render_preview(width, picture);
  render_editor(width, picture);
}
