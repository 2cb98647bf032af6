// The editor: the grid to draw on with the pointer or the keys, the palette,
// the rows, renaming, and the form for a new sprite. Each change goes to the
// module's sprite pixel by pixel, by grey, and then everything is drawn anew.
import { element, state } from './state.js';
import { core } from './core.js';
import { draw, grey_name } from './preview.js';
import { render, show_change, show_sprite } from './answer.js';
import { remember, snapshot } from './history.js';

// The grid's smallest and largest cells, in screen pixels.
const MIN_CELL = 6;
const MAX_CELL = 24;
// A new sprite's width, where the module accepts it.
const NEW_WIDTH = 16;

function grid_cell(width, height) {
  const room = element('result').clientWidth;
  const across = Math.floor((room - 4) / width);
  const down = Math.floor((window.innerHeight * 0.8) / Math.max(height, 1));
  return Math.max(Math.min(MIN_CELL, across), Math.min(MAX_CELL, across, down));
}

function render_grid(width, picture) {
  const grid = element('grid');
  const cell = grid_cell(width, picture.length);
  draw(grid, width, picture, cell, (grey) => grey, `Drawing grid, ${width} by ${picture.length} pixels`);
  grid.dataset.cell = String(cell);
  const context = grid.getContext('2d');
  context.strokeStyle = '#888';
  context.lineWidth = 1;
  // Between the cells; the canvas's border is the outer line.
  context.beginPath();
  for (let column = 1; column < width; column += 1) {
    context.moveTo(column * cell - 0.5, 0);
    context.lineTo(column * cell - 0.5, picture.length * cell);
  }
  for (let row = 1; row < picture.length; row += 1) {
    context.moveTo(0, row * cell - 0.5);
    context.lineTo(width * cell, row * cell - 0.5);
  }
  context.stroke();
  const { row, column } = state.cursor;
  if (picture.length > 0 && document.activeElement === grid) {
    context.strokeStyle = '#e00';
    context.lineWidth = 2;
    context.strokeRect(column * cell + 1, row * cell + 1, cell - 3, cell - 3);
  }
  element('cursor').textContent = picture.length === 0 ? 'No rows.'
    : `Row ${row + 1}, column ${column + 1}: ${grey_name(picture[row][column])}.`;
}

export function render_editor(width, picture) {
  render_grid(width, picture);
  element('add-row').disabled = picture.length >= state.max_rows;
  element('remove-row').disabled = picture.length === 0;
  element('undo').disabled = state.history.length === 0;
  element('redo').disabled = state.future.length === 0;
  const stem = element('stem');
  if (document.activeElement !== stem) {
    stem.value = core.stem();
  }
}

// The grid again, for the cursor's outline, which shows while it has the focus.
const render_cursor = () => render_grid(core.width(), core.picture());

// Draws at the cursor in the palette's grey `index`, as one change.
function paint(index) {
  const before = snapshot();
  if (core.set_grey(state.cursor.row, state.cursor.column, state.palette[index].grey)) {
    remember(before);
  }
  show_change();
}

function choose_grey(index) {
  state.chosen = index;
  document.querySelector(`#palette input[value="${index}"]`).checked = true;
}

function set_up_palette() {
  state.chosen = state.palette.findIndex((entry) => entry.grey === 0);
  for (const [index, entry] of state.palette.entries()) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'grey';
    input.id = `grey-${index}`;
    input.value = String(index);
    input.checked = index === state.chosen;
    input.addEventListener('change', () => { state.chosen = index; });
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = `rgb(${entry.grey},${entry.grey},${entry.grey})`;
    label.append(input, swatch, ` ${index + 1}: ${grey_name(entry.grey)}`);
    element('palette').append(label);
  }
}

// The form takes its widths, its largest number of rows and its rule for
// names from the module.
function set_up_form() {
  const width = element('new-width');
  for (const accepted of state.widths) {
    width.append(new Option(String(accepted), String(accepted), false, accepted === NEW_WIDTH));
  }
  element('new-rows').max = String(state.max_rows);
  // A character takes up to four bytes of UTF-8: a name within this many
  // characters is always one the reader takes back.
  const longest = Math.floor(state.max_stem / 4);
  element('stem').maxLength = longest;
  const name = element('new-name');
  name.maxLength = longest;
  const check_name = () => name.setCustomValidity(core.saves_under(name.value) ? ''
    : `A name of ${core.saved_name_rule()}.`);
  name.addEventListener('input', check_name);
  check_name();
  element('new-sprite').addEventListener('submit', (event) => {
    event.preventDefault();
    state.latest += 1;
    core.new_sprite(name.value, Number(width.value), Number(element('new-rows').value));
    show_sprite();
  });
}

function set_up_pointer() {
  const grid = element('grid');
  function cell_at(event) {
    // Inside the canvas's border, at the size the page shows it.
    const box = grid.getBoundingClientRect();
    const cell = Number(grid.dataset.cell) * (grid.clientWidth / grid.width);
    const column = Math.floor((event.clientX - box.left - grid.clientLeft) / cell);
    const row = Math.floor((event.clientY - box.top - grid.clientTop) / cell);
    return row >= 0 && row < core.height() && column >= 0 && column < core.width() ? { row, column } : null;
  }
  grid.addEventListener('pointerdown', (event) => {
    const at = cell_at(event);
    if (at === null) {
      return;
    }
    event.preventDefault();
    grid.focus();
    grid.setPointerCapture(event.pointerId);
    // A stroke is one change, and a click that changed nothing none.
    state.stroke = { before: snapshot(), changed: false };
    state.cursor = at;
    draw_at(at);
    show_change();
  });
  function draw_at(at) {
    if (core.set_grey(at.row, at.column, state.palette[state.chosen].grey)) {
      if (!state.stroke.changed) {
        remember(state.stroke.before);
      }
      state.stroke.changed = true;
      return true;
    }
    return false;
  }
  grid.addEventListener('pointermove', (event) => {
    const at = state.stroke === null ? null : cell_at(event);
    if (at !== null && draw_at(at)) {
      state.cursor = at;
      show_change();
    }
  });
  const end_stroke = () => {
    state.stroke = null;
  };
  grid.addEventListener('pointerup', end_stroke);
  grid.addEventListener('pointercancel', end_stroke);
  grid.addEventListener('focus', render_cursor);
  grid.addEventListener('blur', render_cursor);
}

const MOVES = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };

function set_up_keys() {
  element('grid').addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || core.height() === 0) {
      return;
    }
    const digit = Number(event.key);
    if (MOVES[event.key] !== undefined) {
      const [down, across] = MOVES[event.key];
      state.cursor.row = Math.min(Math.max(state.cursor.row + down, 0), core.height() - 1);
      state.cursor.column = Math.min(Math.max(state.cursor.column + across, 0), core.width() - 1);
      render_cursor();
    } else if (Number.isInteger(digit) && digit >= 1 && digit <= state.palette.length) {
      choose_grey(digit - 1);
      paint(digit - 1);
    } else if (event.key === ' ' || event.key === 'Enter') {
      paint(state.chosen);
    } else {
      return;
    }
    event.preventDefault();
  });
}

function set_up_rows() {
  element('add-row').addEventListener('click', () => {
    const before = snapshot();
    const at = core.height() === 0 ? 0 : state.cursor.row + 1;
    if (core.insert_row(at)) {
      remember(before);
      state.cursor.row = at;
    }
    show_change();
  });
  element('remove-row').addEventListener('click', () => {
    const before = snapshot();
    if (core.remove_row(state.cursor.row)) {
      remember(before);
      state.cursor.row = Math.min(state.cursor.row, Math.max(core.height() - 1, 0));
    }
    show_change();
  });
}

// The arrays renamed in place, as one change.
function set_up_rename() {
  const stem = element('stem');
  stem.addEventListener('change', () => {
    if (stem.value !== core.stem()) {
      remember(snapshot());
      core.set_stem(stem.value);
      show_change();
    }
  });
}

export function set_up_editor() {
  set_up_palette();
  set_up_form();
  set_up_pointer();
  set_up_keys();
  set_up_rows();
  set_up_rename();
  window.addEventListener('resize', () => {
    if (!element('conversion').hidden) {
      render();
    }
  });
}
