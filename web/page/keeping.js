// The work kept across a reload or a closed tab: the sprite on screen, in
// the browser's own storage for the page, until another takes its place.
import { restore } from './history.js';

const KEY = 'bmp2planes sprite';

// `shown` is history.js's snapshot of the sprite.
export function keep(shown) {
  try {
    localStorage.setItem(KEY, JSON.stringify(shown));
  } catch {
    // Storage is off or full: the work is on screen only, as without it.
  }
}

// The kept sprite back in the module; false when none was kept.
export function take_back() {
  let kept;
  try {
    kept = JSON.parse(localStorage.getItem(KEY));
  } catch {
    return false;
  }
  return is_sprite(kept) && restore(kept);
}

// Whether a stored value is a snapshot of a sprite, as far as its form goes.
export function is_sprite(kept) {
  const rows_of_greys = (picture) => Array.isArray(picture) &&
    picture.every((greys) => Array.isArray(greys) && greys.every(Number.isInteger));
  return kept !== null && typeof kept === 'object' && typeof kept.stem === 'string' && Number.isInteger(kept.width) &&
    rows_of_greys(kept.picture) && ['string', 'undefined'].includes(typeof kept.source);
}
