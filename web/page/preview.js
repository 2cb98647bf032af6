// The preview: the sprite and its two planes, each image pixel a square of
// screen pixels, so nothing is smoothed. The greys come from the module's
// sprite, each grey's bits from its palette.
import { element, state } from './state.js';

// The preview's largest scale, in screen pixels per image pixel.
const MAX_SCALE = 8;

export const grey_name = (grey) => (grey === 0 ? 'black' : grey === 255 ? 'white' : `grey ${grey}`);

// The palette's entry of a grey the module gave.
export const entry_of = (grey) => state.palette.find((entry) => entry.grey === grey);

// The size of an image pixel on screen, so that the three pictures side by
// side fit the column and the tallest sprite half the window's height.
function preview_scale(width, height) {
  const room = element('result').clientWidth;
  const across = Math.floor((room - 40) / (3 * width));
  const down = Math.floor((window.innerHeight / 2) / Math.max(height, 1));
  return Math.max(1, Math.min(MAX_SCALE, across, down));
}

// The picture at one canvas pixel an image pixel, which `draw` scales up.
const unscaled = document.createElement('canvas');

// Draws `picture` (rows of greys) on `canvas`, each grey as `shade` gives it,
// scaled up without smoothing: one image of the picture, not a square a
// pixel, which on a grid of 32 by 128 took most of a frame.
export function draw(canvas, width, picture, scale, shade, label) {
  canvas.width = width * scale;
  canvas.height = picture.length * scale;
  canvas.dataset.scale = String(scale);
  canvas.setAttribute('aria-label', label);
  if (picture.length === 0) {
    return;
  }
  const pixels = new ImageData(width, picture.length);
  picture.forEach((greys, row) => greys.forEach((grey, column) => {
    const shown = shade(grey);
    pixels.data.set([shown, shown, shown, 255], (row * width + column) * 4);
  }));
  unscaled.width = width;
  unscaled.height = picture.length;
  unscaled.getContext('2d').putImageData(pixels, 0, 0);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(unscaled, 0, 0, canvas.width, canvas.height);
}

// The sprite at its own size and at twice it, beside the grid.
export function render_actual(width, picture) {
  const size = `${width} by ${picture.length} pixels`;
  draw(element('actual-1'), width, picture, 1, (grey) => grey, `The sprite at its size, ${size}`);
  draw(element('actual-2'), width, picture, 2, (grey) => grey, `The sprite at twice its size, ${size}`);
}

export function render_preview(width, picture) {
  const scale = preview_scale(width, picture.length);
  const size = `${width} by ${picture.length} pixels`;
  draw(element('sprite'), width, picture, scale, (grey) => grey, `The sprite, ${size}`);
  draw(element('d-plane'), width, picture, scale, (grey) => (entry_of(grey).d ? 0 : 255), `Its D plane, ${size}`);
  draw(element('l-plane'), width, picture, scale, (grey) => (entry_of(grey).l ? 0 : 255), `Its L plane, ${size}`);
}
