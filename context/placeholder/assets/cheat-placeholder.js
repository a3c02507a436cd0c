import { invokeCommand } from './cheatsheet-placeholder.js';

invokeCommand('cheat_current').catch(() => {});
