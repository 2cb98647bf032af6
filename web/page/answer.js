// The reader's answer on screen: what was shown for an earlier file goes,
// then the message with what it means, or the sprite with its code.c, its
// preview and its grid.
import { element, state } from './state.js';
import { render_preview } from './preview.js';
import { render_editor } from './editor.js';
import { remember, snapshot } from './history.js';
import { render_saving } from './saving.js';
import { keep } from './keeping.js';
import { add_after_current, render_set } from './sprites.js';

function clear() {
  element('waiting').hidden = true;
  element('source').hidden = true;
  element('sprite-source').hidden = true;
  element('copied-image').hidden = true;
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
// or the new sprite's form when there is none, with `others` (snapshots)
// read with it from the same text or file. Undo takes the sprite it
// replaced back, and the others out, in one step.
export function show_sprite(name, others = []) {
  state.source = name;
  if (others.length > 0) {
    add_after_current(others, state.last);
  } else if (state.last !== null) {
    remember(state.last);
  }
  state.cursor = { row: 0, column: 0 };
  show_kept();
}

// The module's sprite on screen as a new answer; alone, at the start, it
// shows the work kept from before, with nothing to undo.
export function show_kept() {
  clear();
  count_answer();
  element('conversion').hidden = false;
  render();
}

// Everything that shows the sprite, after any change to it; the work is
// kept as it now is.
export function render() {
  const shown = snapshot();
  state.last = shown;
  const { width, picture, stem, source } = shown;
  element('source').hidden = source === undefined;
  element('sprite-source').hidden = source !== undefined;
  element('file-name').textContent = source ?? '';
  element('sprite-name').textContent = `SD${stem}, SL${stem}`;
  render_saving();
  render_preview(width, picture);
  render_editor(width, picture);
  render_set(shown);
  keep(shown);
}

// After a change to the sprite: the note on a copy goes, and all is drawn
// anew.
export function show_change() {
  element('copied').textContent = '';
  render();
}
