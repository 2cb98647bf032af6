// The programs the page's tests start, as PATH finds them: a user's browser
// may live anywhere. A test whose programs are missing is skipped, with the
// reason, except in CI, where it fails.
import fs from 'node:fs';
import path from 'node:path';

// The file that a search of PATH finds for `name`, or null.
export function find_program(name) {
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder || '.', name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// Each of `names` as PATH finds it; ends the test when any is missing:
// status 77 (CTest's skip), or 1 in CI, which CTest hands over as it was
// configured (BMP2PLANES_CI).
export function require_programs(names, test) {
  const found = names.map(find_program);
  const missing = names.filter((name, index) => found[index] === null);
  if (missing.length > 0) {
    const why = `${missing.join(', ')} ${missing.length > 1 ? 'are' : 'is'} not installed`;
    if (process.env.BMP2PLANES_CI === 'ON') {
      console.error(`CI needs ${test}, but ${why}`);
      process.exit(1);
    }
    console.log(`Skipping ${test}: ${why}`);
    process.exit(77);
  }
  return found;
}
