// The drawing tools as changes of a picture, rows of greys as the module
// gives them: the line a stroke draws between two pointer events, the area
// a fill takes, flips and shifts. Each returns the cells or the new
// picture; the editor writes it back to the module grey by grey.

// The cells on the line from `from` to `to`, both ends included, each one
// step from the last (Bresenham's), so that a fast stroke leaves no hole.
export function line_cells(from, to) {
  const cells = [];
  const rows = Math.abs(to.row - from.row);
  const columns = Math.abs(to.column - from.column);
  const row_step = from.row < to.row ? 1 : -1;
  const column_step = from.column < to.column ? 1 : -1;
  let error = columns - rows;
  let { row, column } = from;
  for (;;) {
    cells.push({ row, column });
    if (row === to.row && column === to.column) {
      return cells;
    }
    const twice = 2 * error;
    if (twice > -rows) {
      error -= rows;
      column += column_step;
    }
    if (twice < columns) {
      error += columns;
      row += row_step;
    }
  }
}

// The cells of the grey at `start` that join it side by side (not
// corner to corner), as a paint program's fill takes them.
export function fill_cells(picture, start) {
  const grey = picture[start.row][start.column];
  const seen = picture.map((greys) => greys.map(() => false));
  const cells = [];
  const waiting = [start];
  seen[start.row][start.column] = true;
  while (waiting.length > 0) {
    const cell = waiting.pop();
    cells.push(cell);
    for (const [down, across] of [[-1, 0], [1, 0], [0, -1], [0, 1]]) {
      const row = cell.row + down;
      const column = cell.column + across;
      if (picture[row]?.[column] === grey && !seen[row][column]) {
        seen[row][column] = true;
        waiting.push({ row, column });
      }
    }
  }
  return cells;
}

// The picture mirrored: across swaps left and right, down top and bottom.
export const flipped_across = (picture) => picture.map((greys) => [...greys].reverse());
export const flipped_down = (picture) => [...picture].reverse();

// The picture moved one cell, what leaves one side coming in on the other.
const rotated = (list, by) => list.map((_, index) => list[(index - by + list.length) % list.length]);
export const shifted = (picture, down, across) =>
  rotated(picture, down).map((greys) => rotated(greys, across));
