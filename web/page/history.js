// Undo and redo: each change to the sprite, and each sprite that replaced
// another, is a step back, kept as the whole sprite it changed; so is each
// change to the set (sprites.js) made while the sprite was on screen. The
// keys work wherever the focus is but in a text field.
import { element, state } from './state.js';
import { core } from './core.js';
import { show_change } from './answer.js';
import { step_set } from './sprites.js';

// The sprite as it is, with where it came from.
export function snapshot() {
  return { stem: core.stem(), width: core.width(), picture: core.picture(), source: state.source };
}

// False, and the sprite as it was, for a size no accepted image has.
export function restore(before) {
  if (!core.new_sprite(before.stem, before.width, before.picture.length)) {
    return false;
  }
  before.picture.forEach((greys, row) => greys.forEach((grey, column) => core.set_grey(row, column, grey)));
  state.source = before.source;
  return true;
}

// A change was made to the sprite as `before` shows it: undo goes back to
// it, and nothing is left to redo.
export function remember(before) {
  state.history.push(before);
  state.future = [];
}

// Takes the sprite back to the last one on `from`, keeping the one on
// screen on `to`.
// Only a sprite on screen is stepped through.
function step(from, to) {
  if (from.length === 0 || element('conversion').hidden) {
    return;
  }
  const before = from.pop();
  if (before.set !== undefined) {
    step_set(before, from === state.history);
    return;
  }
  to.push(snapshot());
  restore(before);
  state.cursor.row = Math.min(state.cursor.row, Math.max(core.height() - 1, 0));
  state.cursor.column = Math.min(state.cursor.column, Math.max(core.width() - 1, 0));
  show_change();
}
const undo = () => step(state.history, state.future);
const redo = () => step(state.future, state.history);

// A text field keeps the browser's own undo.
const is_text_field = (target) => target instanceof HTMLTextAreaElement || target.isContentEditable ||
  (target instanceof HTMLInputElement && !['radio', 'checkbox', 'button', 'submit'].includes(target.type));

export function set_up_history() {
  // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, wherever the focus is.
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || is_text_field(event.target)) {
      return;
    }
    const key = event.key.toLowerCase();
    if (key === 'z' && !event.shiftKey) {
      undo();
    } else if ((key === 'z' && event.shiftKey) || (key === 'y' && !event.shiftKey)) {
      redo();
    } else {
      return;
    }
    event.preventDefault();
  });
  element('undo').addEventListener('click', undo);
  element('redo').addEventListener('click', redo);
}
