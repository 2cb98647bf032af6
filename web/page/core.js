// The module's functions as the script calls them: a file's bytes or a text
// go into the module's input, names in and messages out as UTF-8 through
// Emscripten's own ccall, stringToUTF8 and UTF8ToString. The sprite lives in
// the module; the script reads and draws it pixel by pixel, by grey.
import { state } from './state.js';

const call = (name, returns, types = [], values = []) => state.module.ccall(name, returns, types, values);

function give_bytes(bytes) {
  state.module.HEAPU8.set(bytes, state.module._page_input(bytes.length));
}

// The text as UTF-8; stringToUTF8 writes a zero byte after it, which the
// input has room for. Past the longest text the reader reads, only enough
// of it goes in for the reader to refuse it by its length: the whole of a
// paste of many megabytes would not fit in the module's memory.
// Returns the length given, in bytes.
function give_text(whole) {
  const text = whole.length > state.max_text ? whole.slice(0, state.max_text + 1) : whole;
  const length = state.module.lengthBytesUTF8(text);
  state.module.stringToUTF8(text, state.module._page_input(length), length + 1);
  return length;
}

export const core = {
  // Every limit and table the page shows or checks, from the program's own.
  read_limits() {
    const module = state.module;
    state.needed = module._page_bytes_needed();
    state.other_bytes = module._page_other_file_bytes();
    state.max_text = module._page_max_declarations_bytes();
    state.max_stem = module._page_max_stem_bytes();
    state.max_rows = module._page_max_rows();
    state.widths = Array.from({ length: module._page_width_count() }, (_, index) => module._page_width_at(index));
    state.palette = Array.from({ length: module._page_palette_size() }, (_, index) => ({
      grey: module._page_palette_grey(index), d: module._page_palette_in_d(index) === 1,
      l: module._page_palette_in_l(index) === 1,
    }));
  },

  // Each reads into the sprite and returns the message, '' when it was read.
  read_bitmap(name, bytes) {
    give_bytes(bytes);
    return call('page_read_bitmap', 'string', ['string'], [name]);
  },
  // Decoded pixels, four bytes each (red, green, blue, alpha), row 0 at the
  // top; a refusal points to a pixel.
  read_pixels(name, width, height, rgba) {
    give_bytes(rgba);
    return call('page_read_pixels', 'string', ['string', 'number', 'number'], [name, width, height]);
  },
  refused_pixel: () => ({ row: state.module._page_refused_row(), column: state.module._page_refused_column() }),
  // Every sprite of the text is read, once, the first into the sprite: the
  // message, how many there are, whether the text holds any arrays at all
  // (most dropped texts hold none), and whether it was refused by its
  // length alone.
  read_declarations(text) {
    const too_long = give_text(text) > state.max_text;
    const message = call('page_read_declarations', 'string');
    const none = state.module._page_read_none() === 1;
    return { message, count: state.module._page_read_count(), none, found: !none, too_long };
  },
  // The sprite `index` of the text read last, into the sprite.
  take_read: (index) => state.module._page_take_read(index) === 1,

  files_message: (count) => call('page_files_message', 'string', ['number'], [count]),
  unreadable_message: () => call('page_unreadable_message', 'string'),

  // False, and the sprite kept, for a size no accepted image has.
  new_sprite: (stem, width, height) =>
    call('page_new_sprite', 'number', ['string', 'number', 'number'], [stem, width, height]) === 1,

  stem: () => call('page_stem', 'string'),
  set_stem: (stem) => call('page_set_stem', null, ['string'], [stem]),
  width: () => state.module._page_width(),
  height: () => state.module._page_height(),

  // The sprite's greys, row 0 at the top.
  picture() {
    const module = state.module;
    return Array.from({ length: module._page_height() }, (_, row) =>
      Array.from({ length: module._page_width() }, (__, column) => module._page_grey(row, column)));
  },

  // True when the sprite changed.
  set_grey: (row, column, grey) => state.module._page_set_grey(row, column, grey) === 1,
  insert_row: (at) => state.module._page_insert_row(at) === 1,
  remove_row: (at) => state.module._page_remove_row(at) === 1,

  code_text: () => call('page_text', 'string'),

  // The sprite as a bitmap file, and the name the program gives it.
  bitmap() {
    const start = state.module._page_bitmap();
    return { bytes: state.module.HEAPU8.slice(start, start + state.module._page_bitmap_length()),
      name: call('page_bitmap_name', 'string') };
  },

  // Whether a bitmap of arrays named after `name` keeps that name when
  // saved, and the rule that says which do.
  saves_under: (name) => call('page_saves_under', 'number', ['string'], [name]) === 1,
  saved_name_rule: () => call('page_saved_name_rule', 'string'),
  // The arrays' name that the program gives a bitmap saved as `file_name`.
  stem_of: (file_name) => call('page_stem_of', 'string', ['string'], [file_name]),
};
