// ESLint for every JavaScript file of the tree (scripts/lint). Formatting is Prettier's.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', '**/dist/', 'build*/'] },
  js.configs.recommended,
  {
    rules: {
      // An unused argument often documents a callback's shape; a leading _ marks the rest.
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', varsIgnorePattern: '^_' }],
    },
  },
  // The page and its build.
  { files: ['web/src/**/*.js'], languageOptions: { globals: globals.browser } },
  { files: ['web/vite.config.js'], languageOptions: { globals: globals.node } },
  // The shell's page-side scripts and the backends' bridge transports: classic scripts injected
  // into every page; the host replaces the key and transport placeholders before injection.
  {
    files: ['src/shell/bridge/**/*.js', 'src/shell/*/bridge_transport.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, __SHELL_INVOKE_KEY__: 'readonly', __SHELL_TRANSPORT__: 'readonly' },
    },
  },
  // The development backend: CommonJS on Node.
  {
    files: ['tools/dev-backend/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
  // The page's Vitest suites run in happy-dom on Node.
  { files: ['tests/web/**/*.js'], languageOptions: { globals: { ...globals.browser, ...globals.node } } },
  // The system suites and benchmarks drive the real program from Node.
  { files: ['tests/system/**/*.js', 'bench/**/*.mjs', 'bench/**/*.js'], languageOptions: { globals: globals.node } },
];
