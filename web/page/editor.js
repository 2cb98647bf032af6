// The editor: the grid to draw on with the pointer or the keys, the palette,
// the tools, undo and redo, renaming, and the form for a new sprite. Each
// change goes to the module's sprite pixel by pixel, by grey, and then
// everything is drawn anew.
import { element, state } from './state.js';
import { core } from './core.js';
import { draw, grey_name, render_actual } from './preview.js';
import { render, show_change, show_sprite } from './answer.js';
import { remember, restore, snapshot } from './history.js';
import { fill_cells, flipped_across, flipped_down, line_cells, shifted } from './tools.js';

// The cells that the zoom's fit gives: no smaller than a fingertip can
// pick out on a phone, no larger than a sprite of 8 by 8 needs.
const TOUCH_CELL = 12;
const MAX_CELL = 32;
const ZOOMS = [8, 12, 16, 24, 32, 48];
// A new sprite's width, where the module accepts it.
const NEW_WIDTH = 16;
// The grey the right button draws in unless another is chosen.
const SECOND_GREY = 255;

// The fit: the grid as wide as its room, which the page scrolls down, and
// never so small that a finger cannot pick out a cell.
function grid_cell(width) {
  if (state.zoom !== 'fit') {
    return state.zoom;
  }
  const across = Math.floor((element('grid-scroll').clientWidth - 2) / width);
  return Math.max(TOUCH_CELL, Math.min(MAX_CELL, across));
}

function render_grid(width, picture) {
  const grid = element('grid');
  const cell = grid_cell(width);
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
  if (picture.length > 0) {
    // The row that the row buttons act on, in a colour that none of the
    // four greys is; and the cursor while the grid has the focus.
    context.strokeStyle = '#07f';
    context.lineWidth = 2;
    context.strokeRect(1, row * cell + 1, width * cell - 2, cell - 2);
    if (document.activeElement === grid) {
      context.strokeStyle = '#e00';
      context.strokeRect(column * cell + 1, row * cell + 1, cell - 3, cell - 3);
    }
  }
  element('cursor').textContent = picture.length === 0 ? 'No rows.'
    : `Row ${row + 1}, column ${column + 1}: ${grey_name(picture[row][column])}.`;
  element('row-note').textContent = picture.length === 0 ? 'No rows: Add a row puts in the first.'
    : `Row ${row + 1}, outlined in blue, is the row that these act on: a row is added or duplicated below it.`;
}

export function render_editor(width, picture) {
  render_grid(width, picture);
  render_actual(width, picture);
  const full = picture.length >= state.max_rows;
  element('add-row').disabled = full;
  element('duplicate-row').disabled = full || picture.length === 0;
  element('remove-row').disabled = picture.length === 0;
  element('undo').disabled = state.history.length === 0;
  element('width').value = String(width);
  element('redo').disabled = state.future.length === 0;
  const stem = element('stem');
  if (document.activeElement !== stem) {
    stem.value = core.stem();
  }
}

// The grid again, for the cursor's outline, which shows while it has the focus.
const render_cursor = () => render_grid(core.width(), core.picture());

// `change()` as one step that undo takes back, kept only when it returns
// true (the sprite changed).
function one_step(change) {
  const before = snapshot();
  if (change()) {
    remember(before);
  }
  show_change();
}

// Each cell whose grey differs in `after` set to it; true when any did.
function set_picture(after) {
  let any = false;
  after.forEach((greys, row) => greys.forEach((grey, column) => {
    any = core.set_grey(row, column, grey) || any;
  }));
  return any;
}

// The grey `grey` poured into the area of one grey around `at`, as one
// change.
function fill(at, grey) {
  one_step(() => fill_cells(core.picture(), at)
    .reduce((any, cell) => core.set_grey(cell.row, cell.column, grey) || any, false));
}

// Draws at the cursor in the palette's grey `index`, or fills from it with
// the fill tool, as one change.
function paint(index) {
  const grey = state.palette[index].grey;
  if (state.tool === 'fill') {
    fill(state.cursor, grey);
    return;
  }
  one_step(() => core.set_grey(state.cursor.row, state.cursor.column, grey));
}

// The sprite's width changed, its left columns kept and the rest unset.
function change_width(width) {
  const before = snapshot();
  if (width === before.width || !core.new_sprite(before.stem, width, before.picture.length)) {
    return false;
  }
  before.picture.forEach((greys, row) => greys.slice(0, width).forEach((grey, column) => {
    core.set_grey(row, column, grey);
  }));
  state.cursor.column = Math.min(state.cursor.column, width - 1);
  return true;
}

// A copy of the cursor's row put in below it.
function duplicate_row() {
  const row = state.cursor.row;
  const greys = core.picture()[row];
  if (greys === undefined || !core.insert_row(row + 1)) {
    return false;
  }
  greys.forEach((grey, column) => core.set_grey(row + 1, column, grey));
  state.cursor.row = row + 1;
  return true;
}

function choose_grey(index) {
  state.chosen = index;
  document.querySelector(`#palette input[value="${index}"]`).checked = true;
}

function set_up_palette() {
  state.chosen = state.palette.findIndex((entry) => entry.grey === 0);
  state.second = state.palette.findIndex((entry) => entry.grey === SECOND_GREY);
  const second = element('second-grey');
  for (const [index, entry] of state.palette.entries()) {
    second.append(new Option(`${index + 1}: ${grey_name(entry.grey)}`, String(index), false, index === state.second));
  }
  second.addEventListener('change', () => { state.second = Number(second.value); });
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

// The stroke so far taken back, with the redo it cleared: a second finger,
// or the browser taking the touch for a gesture of its own, says that the
// first one was not drawing.
function take_back_stroke() {
  const stroke = state.stroke;
  state.stroke = null;
  if (stroke === null || !stroke.changed) {
    return;
  }
  state.history.pop();
  restore(stroke.before);
  state.future = stroke.future;
  show_change();
}

// Two fingers on the grid move and zoom it as one: the point of the grid
// under their midpoint when the second came down stays under it, the page
// moving up and down and the grid across in its box, and the cells grow
// or shrink to the zoom nearest the fingers' spread.
function midpoint() {
  const points = [...state.fingers.values()];
  const mean = (key) => points.reduce((sum, point) => sum + point[key], 0) / points.length;
  return { x: mean('x'), y: mean('y') };
}
function spread() {
  const { x, y } = midpoint();
  const points = [...state.fingers.values()];
  return points.reduce((sum, point) => sum + Math.hypot(point.x - x, point.y - y), 0) / points.length;
}
function start_pan() {
  const grid = element('grid');
  const box = grid.getBoundingClientRect();
  const cell = Number(grid.dataset.cell);
  const { x, y } = midpoint();
  state.pan = { across: (x - box.left) / cell, down: (y - box.top) / cell, cell, zoom: state.zoom, spread: spread() };
}
function pan() {
  const grid = element('grid');
  const { x, y } = midpoint();
  // Fingers that came down together have no spread to zoom by.
  if (state.pan.spread > 0) {
    const wanted = state.pan.cell * spread() / state.pan.spread;
    const off = (cell) => Math.abs(Math.log(cell / wanted));
    // The cells they started at are one of the choices: a fit between two
    // zooms stays while the fingers move without spreading.
    const nearest = [state.pan.cell, ...ZOOMS].reduce((best, cell) => (off(cell) < off(best) ? cell : best));
    if (nearest !== Number(grid.dataset.cell)) {
      state.zoom = nearest === state.pan.cell ? state.pan.zoom : nearest;
      element('zoom').value = String(state.zoom);
      render_cursor();
    }
  }
  const box = grid.getBoundingClientRect();
  const cell = Number(grid.dataset.cell);
  element('grid-scroll').scrollLeft += box.left - (x - state.pan.across * cell);
  window.scrollBy(0, box.top - (y - state.pan.down * cell));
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
  // The left button (or a touch, or a pen) draws in the chosen grey, the
  // right one in the second; the middle one does not draw.
  const BUTTON_GREYS = { 0: () => state.chosen, 2: () => state.second };
  grid.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch') {
      state.fingers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      if (state.fingers.size > 1) {
        grid.setPointerCapture(event.pointerId);
        take_back_stroke();
        start_pan();
        return;
      }
    }
    const at = cell_at(event);
    const index = BUTTON_GREYS[event.button]?.();
    if (at === null || index === undefined || state.stroke !== null) {
      return;
    }
    event.preventDefault();
    // Where the grid is taller than the window, the focus must not scroll
    // it from under the pointer.
    grid.focus({ preventScroll: true });
    state.cursor = at;
    grid.setPointerCapture(event.pointerId);
    // A stroke is one change, and a click that changed nothing none; a fill
    // is a stroke of one press.
    state.stroke = { before: snapshot(), future: state.future, grey: state.palette[index].grey,
      pointer: event.pointerId, last: at, changed: false, fill: state.tool === 'fill' };
    for (const cell of state.stroke.fill ? fill_cells(core.picture(), at) : [at]) {
      draw_at(cell);
    }
    show_change();
  });
  function draw_at(at) {
    if (core.set_grey(at.row, at.column, state.stroke.grey)) {
      if (!state.stroke.changed) {
        remember(state.stroke.before);
      }
      state.stroke.changed = true;
      return true;
    }
    return false;
  }
  grid.addEventListener('pointermove', (event) => {
    const finger = state.fingers.get(event.pointerId);
    if (finger !== undefined) {
      finger.x = event.clientX;
      finger.y = event.clientY;
      if (state.pan !== null) {
        pan();
        return;
      }
    }
    const stroke = state.stroke;
    if (stroke === null || stroke.fill || event.pointerId !== stroke.pointer) {
      return;
    }
    // Every cell on the line from the last one drawn: a fast hand moves
    // many cells between two events. A page that was busy is handed the
    // moves it missed in one event, each a point the stroke went through:
    // a line to the last alone would cut its corners.
    const moves = event.getCoalescedEvents?.() ?? [];
    let any = false;
    for (const at of (moves.length > 0 ? moves : [event]).map(cell_at).filter((at) => at !== null)) {
      for (const cell of line_cells(stroke.last, at)) {
        any = draw_at(cell) || any;
      }
      stroke.last = at;
      state.cursor = at;
    }
    if (any) {
      show_change();
    }
  });
  // A finger lifted ends the move of the grid; the one left draws nothing
  // until it comes down again.
  const lift = (event) => {
    if (state.fingers.delete(event.pointerId) && state.fingers.size < 2) {
      state.pan = null;
    }
  };
  const end_stroke = (event) => {
    lift(event);
    if (state.stroke?.pointer === event.pointerId) {
      state.stroke = null;
    }
  };
  grid.addEventListener('pointerup', end_stroke);
  grid.addEventListener('lostpointercapture', end_stroke);
  grid.addEventListener('pointercancel', (event) => {
    lift(event);
    if (state.stroke?.pointer === event.pointerId) {
      take_back_stroke();
    }
  });
  // The fingers on the grid are the page's: none of the browser's own
  // gestures starts there. Chromium took a fast stroke for a fling, which
  // no touch-action stops, and the next tap anywhere on the page went to
  // stopping it, not to what was tapped.
  grid.addEventListener('touchstart', (event) => event.preventDefault(), { passive: false });
  // The right button draws: the browser's menu would cover the grid, as
  // would a long press's.
  grid.addEventListener('contextmenu', (event) => event.preventDefault());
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
  element('duplicate-row').addEventListener('click', () => one_step(duplicate_row));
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

function set_up_tools() {
  for (const input of document.querySelectorAll('#tool input')) {
    input.addEventListener('change', () => { state.tool = input.value; });
  }
  const changes = {
    'flip-across': flipped_across, 'flip-down': flipped_down,
    'shift-left': (picture) => shifted(picture, 0, -1), 'shift-right': (picture) => shifted(picture, 0, 1),
    'shift-up': (picture) => shifted(picture, -1, 0), 'shift-down': (picture) => shifted(picture, 1, 0),
  };
  for (const [id, change] of Object.entries(changes)) {
    element(id).addEventListener('click', () => one_step(() => set_picture(change(core.picture()))));
  }
  const width = element('width');
  for (const accepted of state.widths) {
    width.append(new Option(String(accepted), String(accepted)));
  }
  element('change-width').addEventListener('click', () => one_step(() => change_width(Number(width.value))));
  const zoom = element('zoom');
  zoom.append(new Option('Fit', 'fit', true, true));
  for (const cell of ZOOMS) {
    zoom.append(new Option(`${cell} px a cell`, String(cell)));
  }
  zoom.addEventListener('change', () => {
    state.zoom = zoom.value === 'fit' ? 'fit' : Number(zoom.value);
    render_cursor();
  });
}

export function set_up_editor() {
  set_up_palette();
  set_up_form();
  set_up_pointer();
  set_up_keys();
  set_up_rows();
  set_up_rename();
  set_up_tools();
  window.addEventListener('resize', () => {
    if (!element('conversion').hidden) {
      render();
    }
  });
}
