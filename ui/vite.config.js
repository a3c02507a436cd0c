import { defineConfig } from 'vite';
import { resolve } from 'node:path';

const root = import.meta.dirname;

// Seven files: two documents, their scripts, the shared module, the development module
// (loaded on demand) and one style sheet, all addressed from the site root.
export default defineConfig({
  base: '/',
  publicDir: false,
  server: { host: '127.0.0.1', port: 1437, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: { main: resolve(root, 'index.html'), cheat: resolve(root, 'cheat.html') },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) => (info.names?.[0] ?? info.name ?? '').endsWith('.css')
          ? 'assets/cheatsheet-[hash][extname]'
          : 'assets/[name]-[hash][extname]',
        manualChunks: (id) => (/\/src\/(shared\/|cheatsheet\.js)/.test(id) ? 'cheatsheet' : undefined),
      },
    },
  },
});
