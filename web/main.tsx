import './app/theme.css';
import { bootstrap } from './app/windows/bootstrap';

bootstrap();
