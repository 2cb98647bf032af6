// The set of sprites: a game's sprites side by side, in the order they are
// saved in, one of them in the module at a time. Each keeps its own undo and
// redo. Several files dropped or chosen at once join the set, and the set is
// saved as one .c of each sprite's two declarations as the program writes
// them.
import { element, state } from './state.js';
import { core } from './core.js';
import { draw } from './preview.js';
import { restore, snapshot } from './history.js';
import { show_change, show_kept } from './answer.js';
import { download } from './saving.js';
import { is_sprite } from './keeping.js';

// Between one sprite's declarations and the next: the line break that the
// program writes between a sprite's two, so that each declaration is a
// line of its own.
const SEPARATOR = '\r\n';
const SET_FILE = 'sprites.c';
// A sprite's picture in the list: two screen pixels a pixel, or one for a
// tall sprite.
const TALL = 32;

// The one in the module is state.set[state.current]; its entry is brought
// up to date whenever another is taken into the module.
const entry_now = () => ({ sprite: snapshot(), history: state.history, future: state.future });

function store_current() {
  state.set[state.current] = entry_now();
}

function load(index) {
  const { sprite, history, future } = state.set[index];
  restore(sprite);
  state.history = history;
  state.future = future;
  state.current = index;
  state.cursor = { row: 0, column: 0 };
}

// A name no other sprite of the set has: `stem`, or it with _2, _3, …,
// within the longest name the reader takes back (as few of the stem's last
// characters dropped as that needs).
const utf8_length = (text) => new TextEncoder().encode(text).length;
function free_name(stem) {
  const taken = new Set(state.set.map((entry, index) => (index === state.current ? core.stem() : entry.sprite.stem)));
  let name = stem;
  for (let count = 2; taken.has(name); count += 1) {
    const suffix = `_${count}`;
    let kept = Array.from(stem);
    while (kept.length > 0 && utf8_length(kept.join('') + suffix) > state.max_stem) {
      kept = kept.slice(0, -1);
    }
    name = kept.join('') + suffix;
  }
  return name;
}

// The set kept beside the sprite on screen (keeping.js keeps that one):
// the others, in order, and where the one on screen stands among them.
const SET_KEY = 'bmp2planes set';

function keep_set() {
  const others = state.set.map((entry, index) => (index === state.current ? null : entry.sprite));
  try {
    localStorage.setItem(SET_KEY, JSON.stringify({ current: state.current, others }));
  } catch {
    // Storage is off or full: the set is on screen only.
  }
}

// The kept set around the sprite just taken back into the module; nothing
// when none was kept or it is not such a set.
export function take_back_set() {
  let kept;
  try {
    kept = JSON.parse(localStorage.getItem(SET_KEY));
  } catch {
    return;
  }
  const fits = (sprite) => is_sprite(sprite) && state.widths.includes(sprite.width) &&
    sprite.picture.length <= state.max_rows && sprite.picture.every((greys) => greys.length === sprite.width);
  if (kept === null || !Array.isArray(kept?.others) || !Number.isInteger(kept.current) ||
      kept.others[kept.current] !== null ||
      !kept.others.every((sprite, index) => (index === kept.current ? sprite === null : fits(sprite)))) {
    return;
  }
  state.set = kept.others.map((sprite) => ({ sprite, history: [], future: [] }));
  state.current = kept.current;
  state.set[state.current] = entry_now();
}

function changed_set() {
  state.set_shown = null;
  store_current();
  keep_set();
  show_change();
}

// `sprite` (a snapshot) put in after the current one, and taken into the
// module.
function insert(sprite) {
  store_current();
  state.set.splice(state.current + 1, 0, { sprite, history: [], future: [] });
  load(state.current + 1);
  changed_set();
}

function move(by) {
  const to = state.current + by;
  if (to < 0 || to >= state.set.length) {
    return;
  }
  store_current();
  [state.set[state.current], state.set[to]] = [state.set[to], state.set[state.current]];
  state.current = to;
  changed_set();
}

function remove() {
  if (state.set.length < 2 || !window.confirm(`Remove the sprite SD${core.stem()}, SL${core.stem()}?`)) {
    return;
  }
  state.set.splice(state.current, 1);
  load(Math.min(state.current, state.set.length - 1));
  changed_set();
}

// The names that more than one sprite of the set has: their arrays would
// clash in one .c.
function repeated_names(stems) {
  return [...new Set(stems.filter((stem, index) => stems.indexOf(stem) !== index))];
}

// The set's .c: each sprite's text from the module, in the set's order.
function set_text() {
  store_current();
  const texts = state.set.map((entry) => {
    restore(entry.sprite);
    return core.code_text();
  });
  restore(state.set[state.current].sprite);
  return texts.join(SEPARATOR);
}

// The sprites of a text read but the first, each from `source`, in order;
// the first is then taken back into the module.
export function read_others(count, source) {
  const others = [];
  for (let index = 1; index < count; index += 1) {
    core.take_read(index);
    others.push({ ...snapshot(), source });
  }
  core.take_read(0);
  return others;
}

// Sprites read with the one that just took the current one's place, from
// the same text or file: they follow it in the set, in their order.
export function add_after_current(sprites) {
  if (sprites.length === 0) {
    return;
  }
  if (state.set.length === 0) {
    state.set = [entry_now()];
    state.current = 0;
  }
  state.set.splice(state.current + 1, 0, ...sprites.map((sprite) => ({ sprite, history: [], future: [] })));
  state.set_shown = null;
  keep_set();
}

// Several files taken at once: each accepted one joins the set after the
// current sprite, and the first of them is shown; `refused` lists the
// others with their messages.
export function join_set(sprites, refused) {
  const first = state.set.length === 0 ? 0 : state.current + 1;
  if (state.set.length > 0) {
    store_current();
  }
  state.set.splice(first, 0, ...sprites.map((sprite) => ({ sprite, history: [], future: [] })));
  state.set_note = { turn: state.latest, refused };
  load(first);
  // A new answer on screen, as a single file's is.
  state.set_shown = null;
  keep_set();
  show_kept();
}

function render_list() {
  const list = element('set-list');
  list.replaceChildren(...state.set.map((entry, index) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    const canvas = document.createElement('canvas');
    const name = document.createElement('span');
    button.append(canvas, name);
    button.addEventListener('click', () => {
      if (index !== state.current) {
        store_current();
        load(index);
        changed_set();
      }
    });
    item.append(button);
    return item;
  }));
}

function render_entry(index, sprite) {
  const button = element('set-list').children[index].firstChild;
  const { stem, width, picture } = sprite;
  draw(button.firstChild, width, picture, picture.length > TALL ? 1 : 2, (grey) => grey, `SD${stem}`);
  button.lastChild.textContent = stem;
  button.setAttribute('aria-current', index === state.current ? 'true' : 'false');
}

// The set as it is, with `shown` the sprite in the module. The list is
// made anew when the set changed, and its current entry at each change.
export function render_set(shown) {
  if (state.set.length === 0) {
    state.set = [entry_now()];
    state.current = 0;
  }
  if (state.set_shown !== state.set.length) {
    render_list();
    state.set.forEach((entry, index) => {
      if (index !== state.current) {
        render_entry(index, entry.sprite);
      }
    });
    state.set_shown = state.set.length;
  }
  state.set.forEach((_, index) => {
    element('set-list').children[index].firstChild.setAttribute('aria-current', String(index === state.current));
  });
  render_entry(state.current, shown);
  const stems = state.set.map((entry, index) => (index === state.current ? shown.stem : entry.sprite.stem));
  const repeated = repeated_names(stems);
  // One file of several sprites reads back as C, where a name that is not a
  // C name would end its sprite's arrays early, and that sprite would be lost.
  const unnamed = stems.length < 2 ? [] : stems.filter((stem) => !core.saves_under(stem));
  element('save-set').disabled = repeated.length > 0 || unnamed.length > 0;
  element('set-names').textContent = repeated.length > 0
    ? `More than one sprite is named ${repeated.join(', ')}: rename one, as their arrays would clash in one file.`
    : unnamed.length > 0
      ? `Rename ${unnamed.map((stem) => JSON.stringify(stem)).join(', ')} to ${core.saved_name_rule()}: in one file of several sprites, a name of other characters would not read back.`
      : '';
  element('move-up').disabled = state.current === 0;
  element('move-down').disabled = state.current === state.set.length - 1;
  element('remove-sprite').disabled = state.set.length < 2;
  const note = state.set_note;
  element('set-note').textContent = note === null || note.turn !== state.latest || note.refused.length === 0 ? ''
    : `Not added: ${note.refused.map(({ name, message }) => `${name} (${message})`).join(', ')}.`;
}

export function set_up_set() {
  element('add-sprite').addEventListener('click', () => {
    const width = core.width();
    const height = core.height();
    insert({ stem: free_name('sprite'), width, picture: Array.from({ length: height }, () => Array(width).fill(255)),
      source: undefined });
  });
  element('duplicate-sprite').addEventListener('click', () => {
    insert({ ...snapshot(), stem: free_name(core.stem()), source: undefined });
  });
  element('move-up').addEventListener('click', () => move(-1));
  element('move-down').addEventListener('click', () => move(1));
  element('remove-sprite').addEventListener('click', remove);
  element('save-set').addEventListener('click', () => {
    element('copied').textContent = '';
    download(new TextEncoder().encode(set_text()), SET_FILE);
  });
}
