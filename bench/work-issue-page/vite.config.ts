// The app's build with the start page's script swapped for the issue-page bench's page.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import base from '../../vite.config.ts';

export default mergeConfig(base, {
  resolve: {
    alias: [{ find: /^\/main\.tsx$/, replacement: fileURLToPath(new URL('./root.tsx', import.meta.url)) }],
  },
});
