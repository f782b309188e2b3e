// Builds a bench page's entry into one production script to put into a blank Chromium page.
import react from '@vitejs/plugin-react';
import { build } from 'vite';

export async function bundleBenchPage(entry, name) {
  const output = await build({
    configFile: false,
    logLevel: 'error',
    mode: 'production',
    plugins: [react()],
    define: { 'process.env.NODE_ENV': '"production"' },
    build: { write: false, minify: true, lib: { entry, formats: ['iife'], name, fileName: 'bench' } },
  });
  return [output].flat()[0].output.find((file) => file.type === 'chunk').code;
}
