// The app's build with the start page's script swapped for the shared-page bench's page.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import base from '../../vite.config';

export default mergeConfig(base, {
  resolve: {
    alias: [{ find: /^\/main\.tsx$/, replacement: fileURLToPath(new URL('./root.tsx', import.meta.url)) }],
  },
});
