import { invokeCommand, previewMode } from './cheatsheet-placeholder.js';

if (!previewMode) {
  invokeCommand('get_status').then((status) => {
    document.getElementById('version').textContent = String(status?.version ?? '');
  }, () => {});
}
