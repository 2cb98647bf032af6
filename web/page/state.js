// The page's one state: the module, which holds the sprite on the page, and
// what the script keeps beside it. Every other part of the script reads and
// changes this object; none keeps a state of its own.
export const state = {
  // The compiled program, with the sprite (see core.js).
  module: null,
  // From the module: how much of a bitmap the reader asks for and how much
  // of another file the page reads, the largest number of rows, the
  // accepted widths and the four greys with their bits.
  needed: 0,
  other_bytes: 0,
  max_text: 0,
  max_stem: 0,
  max_rows: 0,
  widths: [],
  palette: [],
  // A later file wins over one still being read.
  latest: 0,
  // The sprite as last shown (history.js's snapshot), null before any; the
  // file it came from, undefined for arrays and a new sprite; its code.c.
  last: null,
  source: undefined,
  text: '',
  // The sprites to undo to and to redo (history.js); the grid's cursor
  // (whose row the row buttons act on), the palette's indexes that the
  // left and the right button draw in, the tool, the zoom ('fit' or screen
  // pixels a cell), the stroke the pointer is drawing, the fingers on the
  // grid by pointer, where each last was, and, while two or more move and
  // zoom the grid, the point of it under them, its cells' size and their
  // spread when the second came down (editor.js).
  history: [],
  future: [],
  cursor: { row: 0, column: 0 },
  chosen: 0,
  second: 0,
  tool: 'pen',
  zoom: 'fit',
  stroke: null,
  fingers: new Map(),
  pan: null,
  // The set of sprites (sprites.js): an entry for each, with its own undo
  // and redo, the index of the one in the module, the page of the list to
  // show and the one last drawn (null: draw it anew), and the files that a
  // drop of several refused.
  set: [],
  current: 0,
  set_page: 0,
  set_shown: null,
  set_note: null,
};

export const element = (id) => document.getElementById(id);
