// The front end's lint rules: TypeScript's recommended set and the rules of
// hooks with every effect's dependencies listed (what an effect must not
// follow it reads through `useEffectEvent`), type-aware, so that a promise
// nobody awaits or handles and a result nobody reads are errors, and no
// mark-up is ever written into the page from text (no innerHTML and its kin).
import hooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const markup = 'Text is set as text; build elements instead of writing mark-up.';

export default tseslint.config(
  { ignores: ['node_modules/**', 'dist/**', 'src/catalogue-keys.ts'] },
  ...tseslint.configs.recommended.map((config) => ({ ...config, files: ['src/**/*.{ts,tsx}', 'scripts/**/*.ts'] })),
  {
    files: ['src/**/*.{ts,tsx,js}', 'scripts/**/*.ts', '*.config.ts'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { '@typescript-eslint': tseslint.plugin, 'react-hooks': hooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: false }],
      '@typescript-eslint/no-unused-expressions': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'no-restricted-properties': [
        'error',
        { property: 'innerHTML', message: markup },
        { property: 'outerHTML', message: markup },
        { property: 'insertAdjacentHTML', message: markup },
        { object: 'document', property: 'write', message: markup },
      ],
      'no-restricted-syntax': [
        'error',
        { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: markup },
      ],
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/bridge'],
              importNames: ['sendCommand'],
              message: 'Views send commands with the typed `invoke`.',
            },
          ],
        },
      ],
    },
  },
  {
    // The diagnostics view echoes commands the core's tests make up, and the
    // bridge's own tests send raw bytes.
    files: ['src/views/test/**', 'src/**/*.test.ts'],
    rules: { 'no-restricted-imports': 'off' },
  },
  {
    // Tests and their page fixtures read and patch the page's own globals.
    files: ['src/**/*.test.{ts,tsx}', 'src/testing/**', 'src/views/*/*-page.ts'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
);
