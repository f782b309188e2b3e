import './app/theme.css';
import { bootstrap } from './app/windows/bootstrap';
// The on-demand vendor modules (editor, math, highlighting): referenced from
// the start path so their chunks, which the start page preloads, are built
// before any area uses them.
import './app/vendor';

bootstrap();
