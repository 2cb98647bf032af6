// The linter of the page's script, its tests and its benchmark: eslint's
// recommended rules; a finding is silenced only with a reason, on its line.
//   node_modules/.bin/eslint --config eslint.config.mjs web/page tests/page bench/page.mjs
// run from the source folder (the page_lint test).
import js from '@eslint/js';
import comments from '@eslint-community/eslint-plugin-eslint-comments/configs';
import globals from 'globals';

export default [
  js.configs.recommended,
  comments.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      '@eslint-community/eslint-comments/require-description': 'error',
      '@eslint-community/eslint-comments/no-unlimited-disable': 'error',
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
    },
  },
  {
    // The page's modules, which the build puts into one script after the
    // compiled module and the messages' texts.
    files: ['web/page/*.js'],
    languageOptions: {
      sourceType: 'module',
      globals: { ...globals.browser, bmp2planesModule: 'readonly', EXPLANATIONS: 'readonly' },
    },
  },
  {
    // The functions a test hands to page.evaluate run in the page.
    files: ['tests/page/*.mjs', 'bench/page.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
