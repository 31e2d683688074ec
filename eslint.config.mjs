// ESLint settings for the interface scripts. tools/lint-js/lint.mjs joins each
// script from its join list and lints the joined text with these rules; the
// globals each script may use are added there (the browser's, the operation
// table's, and the interface script's for the bridge).
export default [
  {
    files: ['ui.js', 'bridge.js'],
    languageOptions: { ecmaVersion: 'latest' },
    rules: {
      'no-undef': 'error',
      'no-redeclare': ['error', { builtinGlobals: false }],
    },
  },
];
