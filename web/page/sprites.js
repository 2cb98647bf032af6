// The set of sprites: a game's sprites side by side, in the order they are
// saved in, one of them in the module at a time. Each keeps its own undo and
// redo, which also hold the changes to the set made while it was on screen.
// Several files dropped or chosen at once join the set, and the set is
// saved as one .c of each sprite's two declarations as the program writes
// them. Only a page of the list is drawn at a time: a set of many
// thousands of sprites, as a large file gives, opens as quickly as a few.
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
// The entries drawn at a time, a page of the list: each is a button and a
// picture, and 24,000 of them at once took 2.6 s in Chromium and 25 s in
// Firefox.
const PAGE = 50;

// The one in the module is state.set[state.current]; its entry is brought
// up to date whenever another is taken into the module. An entry stays the
// same object while it is in the set, so that a step of undo can name it.
const entry_now = () => ({ sprite: snapshot(), history: state.history, future: state.future });

function store_current() {
  Object.assign(state.set[state.current], entry_now());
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
  list_anew();
}

// The list made anew, at the page that holds the sprite on screen.
function list_anew() {
  state.set_shown = null;
  state.set_page = Math.floor(state.current / PAGE);
}

function changed_set() {
  list_anew();
  store_current();
  keep_set();
  show_change();
}

// `entries` taken out of the set, wherever they are, and put back side
// by side at `at` (within the set), unless `at` is null. In one pass: a
// paste puts in thousands.
function place(entries, at) {
  const moved = new Set(entries);
  const kept = state.set.filter((entry) => !moved.has(entry));
  const to = at === null ? kept.length : Math.min(at, kept.length);
  state.set = [...kept.slice(0, to), ...(at === null ? [] : entries), ...kept.slice(to)];
}

// `wanted` taken into the module, or, when a later step took it out of the
// set, `instead`, or the first.
function show(wanted, instead) {
  const index = state.set.indexOf(wanted);
  load(index !== -1 ? index : Math.max(state.set.indexOf(instead), 0));
}

// A change to the set as one step: `entries` move from place `from` to
// `to`, where null is outside the set, and `after` is then on screen. The
// step goes on the undo of the sprite on screen after it, as a change to
// the sprite does: undo on that sprite takes it back, and redo on the one
// shown before it does it again. The list and the kept work follow.
function take_step(entries, from, to, after) {
  store_current();
  const change = { entries, from, to, before: state.set[state.current], after };
  place(entries, to);
  show(after, entries[0]);
  state.history.push({ set: change });
  state.future = [];
  list_anew();
  store_current();
  keep_set();
}

function set_step(entries, from, to, after) {
  take_step(entries, from, to, after);
  show_change();
}

// Undo (`back`) or redo of such a step, taken off the sprite on screen: it
// goes on the other list of the sprite it shows. A step that would leave
// the set empty (a later step removed the others) is not taken. A step that
// also replaced the sprite on screen (`replaced`, see add_after_current)
// trades that sprite for the one it holds, each way.
export function step_set(taken, back) {
  const { entries, from, to, before, after, replaced } = taken.set;
  const at = back ? from : to;
  if (at === null && state.set.every((entry) => entries.includes(entry))) {
    (back ? state.history : state.future).push(taken);
    return;
  }
  store_current();
  if (replaced !== undefined) {
    taken.set.replaced = before.sprite;
    before.sprite = replaced;
  }
  place(entries, at);
  if (back) {
    show(before, entries[0]);
    state.future.push(taken);
  } else {
    show(after, entries[0]);
    state.history.push(taken);
  }
  changed_set();
}

// `sprite` (a snapshot) put in after the current one, and taken into the
// module.
function insert(sprite) {
  const entry = { sprite, history: [], future: [] };
  set_step([entry], null, state.current + 1, entry);
}

function move(by) {
  const to = state.current + by;
  if (to < 0 || to >= state.set.length) {
    return;
  }
  const entry = state.set[state.current];
  set_step([entry], state.current, to, entry);
}

// The next one then takes its place on screen, or the one before the last.
function remove() {
  if (state.set.length < 2) {
    return;
  }
  const entry = state.set[state.current];
  set_step([entry], state.current, null, state.set[state.current + 1] ?? state.set[state.current - 1]);
}

// The names that more than one sprite of the set has: their arrays would
// clash in one .c.
function repeated_names(stems) {
  const seen = new Set();
  const repeated = new Set();
  for (const stem of stems) {
    (seen.has(stem) ? repeated : seen).add(stem);
  }
  return [...repeated];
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

// Sprites read with the one that has just taken the place of `replaced`,
// the sprite shown before (history.js's snapshot, null for none), from the
// same text or file: they follow it in the set, in their order. The whole
// text is one step of undo, as one sprite's is: undo brings `replaced`
// back and takes the others out, and redo puts them all in again. A user
// who pastes and undoes once means the paste to go. On a page with no
// sprite yet, they are the set, with nothing to undo.
export function add_after_current(sprites, replaced) {
  if (state.set.length === 0) {
    state.set = [entry_now()];
    state.current = 0;
  }
  const entries = sprites.map((sprite) => ({ sprite, history: [], future: [] }));
  const current = state.set[state.current];
  if (replaced !== null) {
    state.history.push({ set: { entries, from: null, to: state.current + 1, before: current, after: current,
      replaced } });
    state.future = [];
  }
  place(entries, state.current + 1);
  list_anew();
  keep_set();
}

// Several files taken at once: each accepted one joins the set after the
// current sprite, and the first of them is shown; `refused` lists the
// others with their messages.
// On a page with no set yet, they are the set, with nothing to undo.
export function join_set(sprites, refused) {
  const entries = sprites.map((sprite) => ({ sprite, history: [], future: [] }));
  state.set_note = { turn: state.latest, refused };
  if (state.set.length === 0) {
    state.set = entries;
    load(0);
    list_anew();
    keep_set();
  } else {
    take_step(entries, null, state.current + 1, entries[0]);
  }
  // A new answer on screen, as a single file's is.
  show_kept();
}

// The page of the list that state.set_page gives, made anew: an entry for
// each of its sprites, numbered in the whole set for a screen reader.
function render_list() {
  const first = state.set_page * PAGE;
  const list = element('set-list');
  list.start = first + 1;
  list.replaceChildren(...state.set.slice(first, first + PAGE).map((entry, at) => {
    const index = first + at;
    const item = document.createElement('li');
    item.setAttribute('aria-setsize', String(state.set.length));
    item.setAttribute('aria-posinset', String(index + 1));
    const button = document.createElement('button');
    button.type = 'button';
    const canvas = document.createElement('canvas');
    const name = document.createElement('span');
    button.append(canvas, name);
    button.addEventListener('click', () => {
      if (index !== state.current) {
        const focused = document.activeElement === button;
        store_current();
        load(index);
        changed_set();
        // The list is made anew: the keys go on from the picked entry.
        if (focused) {
          element('set-list').querySelector('[aria-current="true"]')?.focus();
        }
      }
    });
    item.append(button);
    if (index !== state.current) {
      render_entry(button, entry.sprite);
    }
    return item;
  }));
  const pages = Math.ceil(state.set.length / PAGE);
  element('set-pages').hidden = pages < 2;
  // Only where there are pages: written at every drop, the number in words
  // made a drop 10 ms slower in Chromium.
  if (pages > 1) {
    element('set-range').textContent = `Sprites ${first + 1} to ${Math.min(first + PAGE, state.set.length)} of ` +
      `${state.set.length.toLocaleString('en')}`;
    element('set-previous').disabled = state.set_page === 0;
    element('set-next').disabled = state.set_page >= pages - 1;
  }
}

function render_entry(button, sprite) {
  const { stem, width, picture } = sprite;
  draw(button.firstChild, width, picture, picture.length > TALL ? 1 : 2, (grey) => grey, `SD${stem}`);
  button.lastChild.textContent = stem;
}

// The names that stop the set from being saved as one file, as a sentence;
// '' when there are none.
function names_note(stems) {
  const repeated = repeated_names(stems);
  if (repeated.length > 0) {
    return `More than one sprite is named ${repeated.join(', ')}: rename one, as their arrays would clash in one file.`;
  }
  // One file of several sprites reads back as C, where a name that is not a
  // C name would end its sprite's arrays early, and that sprite would be lost.
  const unnamed = stems.length < 2 ? [] : stems.filter((stem) => !core.saves_under(stem));
  return unnamed.length === 0 ? '' : `Rename ${unnamed.map((stem) => JSON.stringify(stem)).join(', ')} to ` +
    `${core.saved_name_rule()}: in one file of several sprites, a name of other characters would not read back.`;
}

// The set as it is, with `shown` the sprite in the module. The list's page
// is made anew when the set changed or another page was asked for, and
// the current entry at each change.
export function render_set(shown) {
  if (state.set.length === 0) {
    state.set = [entry_now()];
    state.current = 0;
  }
  if (state.set_shown !== state.set_page) {
    render_list();
    state.set_shown = state.set_page;
  }
  const first = state.set_page * PAGE;
  for (const [at, item] of Array.from(element('set-list').children).entries()) {
    const button = item.firstChild;
    button.setAttribute('aria-current', String(first + at === state.current));
    if (first + at === state.current) {
      render_entry(button, shown);
    }
  }
  const stems = state.set.map((entry, index) => (index === state.current ? shown.stem : entry.sprite.stem));
  const note = names_note(stems);
  element('save-set').disabled = note !== '';
  element('set-names').textContent = note;
  element('move-up').disabled = state.current === 0;
  element('move-down').disabled = state.current === state.set.length - 1;
  element('remove-sprite').disabled = state.set.length < 2;
  const refused = state.set_note;
  element('set-note').textContent = refused === null || refused.turn !== state.latest || refused.refused.length === 0
    ? '' : `Not added: ${refused.refused.map(({ name, message }) => `${name} (${message})`).join(', ')}.`;
}

// Another page of the list, the sprite on screen kept.
function turn_page(by) {
  const pressed = element(by < 0 ? 'set-previous' : 'set-next');
  const focused = document.activeElement === pressed;
  state.set_page = Math.min(Math.max(state.set_page + by, 0), Math.ceil(state.set.length / PAGE) - 1);
  render_set(snapshot());
  // At the list's end the button pressed is off: the focus goes to the
  // other one, not back to the page's top.
  if (focused && pressed.disabled) {
    element(by < 0 ? 'set-next' : 'set-previous').focus();
  }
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
  element('set-previous').addEventListener('click', () => turn_page(-1));
  element('set-next').addEventListener('click', () => turn_page(1));
  element('save-set').addEventListener('click', () => {
    element('copied').textContent = '';
    download(new TextEncoder().encode(set_text()), SET_FILE);
  });
}
