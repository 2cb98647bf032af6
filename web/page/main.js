// The page's script, from web/page/ in the order cmake/web.cmake lists it:
// state.js holds the one state, core.js calls the module, which holds the
// sprite; input.js takes files and texts, files.js reads a file by what it
// holds, answer.js shows the reader's answer, preview.js the pictures,
// editor.js the grid and its tools, history.js undo and redo, saving.js
// the copy, the download and the bitmap, and keeping.js keeps the work
// across reloads. Every limit,
// grey and bit comes from the module. This part starts them once the
// module is ready.
import { element, state } from './state.js';
import { core } from './core.js';
import { set_up_input } from './input.js';
import { set_up_editor } from './editor.js';
import { set_up_history } from './history.js';
import { set_up_saving } from './saving.js';
import { set_up_set, take_back_set } from './sprites.js';
import { show_kept } from './answer.js';
import { take_back } from './keeping.js';

async function start() {
  // bmp2planesModule is the compiled program's, in the script before this one.
  state.module = await bmp2planesModule();
  core.read_limits();
  element('saved-name-rule').textContent = core.saved_name_rule();
  set_up_input();
  set_up_editor();
  set_up_history();
  set_up_saving();
  set_up_set();
  if (take_back()) {
    take_back_set();
    show_kept();
  }
  for (const id of ['chooser', 'choose', 'open', 'new']) {
    element(id).disabled = false;
  }
  document.documentElement.dataset.ready = 'yes';
}

start();
