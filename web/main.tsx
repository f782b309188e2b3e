// The composition root: the only module that sees every feature area. Each
// area fills web/app's registry, then the window starts.
import './app/theme.css';
import { registerAreas } from './app/extensions/registry';
import { bootstrap } from './app/windows/bootstrap';
import { agentsArea } from './agents';
import { canvasArea } from './canvas';
import { chatArea } from './chat';
import { docsArea } from './docs';
import { workArea } from './work';

registerAreas([docsArea, agentsArea, workArea, chatArea, canvasArea]);
bootstrap();
