import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['test/**/*.test.ts'],
    pool: 'forks',
    maxWorkers: 4,
    // Files of one worker share the module cache, so the template database is built once per worker.
    isolate: false,
    testTimeout: 20_000,
    hookTimeout: 180_000,
  },
});
