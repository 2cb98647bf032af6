// A dropped, pasted or chosen file, read by what it holds: a bitmap as the
// program reads it; a PNG, GIF or WebP as the sprite that a 24-bit bitmap of
// the same pixels gives; anything else as C, when it holds arrays. A file
// that none of these reads gets the program's answer for it.
import { state } from './state.js';
import { core } from './core.js';
import { read_others } from './sprites.js';

const starts_with = (bytes, text, at = 0) =>
  Array.from(text).every((character, index) => bytes[at + index] === character.charCodeAt(0));

// The size in an image's header, read before anything is decoded, so that
// no large image is; null for a file of none of the three formats.
function image_size(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= 24 && starts_with(bytes, '\x89PNG\r\n\x1a\n') && starts_with(bytes, 'IHDR', 12)) {
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }
  if (bytes.length >= 10 && (starts_with(bytes, 'GIF87a') || starts_with(bytes, 'GIF89a'))) {
    return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
  }
  if (bytes.length >= 32 && starts_with(bytes, 'RIFF') && starts_with(bytes, 'WEBP', 8)) {
    // Lossy, lossless and extended WebP each keep the size in a way of their own.
    if (starts_with(bytes, 'VP8 ', 12)) {
      return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
    }
    if (starts_with(bytes, 'VP8L', 12)) {
      const packed = view.getUint32(21, true);
      return { width: (packed & 0x3fff) + 1, height: ((packed >>> 14) & 0x3fff) + 1 };
    }
    if (starts_with(bytes, 'VP8X', 12)) {
      return { width: (view.getUint32(24, true) & 0xffffff) + 1, height: (view.getUint32(27, true) & 0xffffff) + 1 };
    }
  }
  return null;
}

// The image's own pixels, red, green, blue and alpha, as the file holds
// them: no colour correction, no premultiplied alpha; a single pixel unless
// `whole`. null when the browser cannot decode it.
async function decoded_pixels(bytes, whole) {
  try {
    const image = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none',
      premultiplyAlpha: 'none', ...(whole ? {} : { resizeWidth: 1, resizeHeight: 1 }) });
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    image.close();
    return context.getImageData(0, 0, canvas.width, canvas.height);
  } catch {
    return null;
  }
}

// What a refusal of an image's pixels points to.
function refused_pixel(pixels) {
  const { row, column } = core.refused_pixel();
  const at = 4 * (row * pixels.width + column);
  const [red, green, blue, alpha] = pixels.data.subarray(at, at + 4);
  // The canvas keeps no colour of a pixel that is not opaque.
  const what = alpha === 255 ? `red ${red}, green ${green}, blue ${blue}`
    : alpha === 0 ? 'transparent' : `not opaque (alpha ${alpha} of 255)`;
  return `The pixel in row ${row + 1}, column ${column + 1} (from the top left) is ${what}: ` +
    'every pixel must be an opaque grey.';
}

// Reads `bytes`, the file's first bytes, into the module's sprite. Returns
// the message ('' when it was read) and what more the page says about it;
// null, and the sprite left as it is, when `wanted()` has turned false
// while the image was decoded.
export async function read_file(name, bytes, wanted) {
  const as_bitmap = () => ({ message: core.read_bitmap(name, bytes.subarray(0, state.needed)), detail: '' });
  if (starts_with(bytes, 'BM')) {
    return as_bitmap();
  }
  const size = image_size(bytes);
  if (size !== null) {
    // Decoded first: a file that does not decode is answered as the program
    // answers it. Only an image of an accepted size is decoded to its
    // pixels; any other is decoded to a single one, so that no large image
    // takes the memory of its pixels.
    const accepted = state.widths.includes(size.width) && size.height <= state.max_rows;
    const pixels = await decoded_pixels(bytes, accepted);
    if (!wanted()) {
      return null;
    }
    if (pixels === null) {
      return as_bitmap();
    }
    if (!accepted) {
      return { message: core.read_pixels(name, size.width, size.height, new Uint8Array(0)),
        detail: `The image is ${size.width} by ${size.height} pixels.` };
    }
    const message = core.read_pixels(name, pixels.width, pixels.height, pixels.data);
    return { message, detail: message === '' ? '' : refused_pixel(pixels) };
  }
  const text = new TextDecoder().decode(bytes);
  const read = core.read_declarations(text);
  if (!read.none) {
    return { message: read.message, detail: '', more: read.message === '' ? read_others(read.count, name) : [] };
  }
  return as_bitmap();
}
