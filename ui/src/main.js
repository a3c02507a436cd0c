// The settings window.
import { installKeyboardNavMarker } from './cheatsheet.js';
import { installRecorder } from './settings/recorder.js';
import { installToast } from './settings/toast.js';
import { installShellListeners, startSettingsWindow } from './settings/shell.js';

installRecorder(window);
installKeyboardNavMarker(document);
installToast();
installShellListeners();
startSettingsWindow();
