// The app's build with the start page's script swapped for the My Work bench's page; names are
// kept so that the page can count the renders of one component.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import base from '../../vite.config';

export default mergeConfig(base, {
  build: { minify: false },
  resolve: {
    alias: [{ find: /^\/main\.tsx$/, replacement: fileURLToPath(new URL('./root.tsx', import.meta.url)) }],
  },
});
