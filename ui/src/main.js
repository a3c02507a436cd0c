// The settings window.
import { installKeyboardNavMarker } from './cheatsheet.js';
import { installRecorder } from './settings/recorder.js';
import { installToast } from './settings/toast.js';
import { installShellListeners, startSettingsWindow } from './settings/shell.js';
import { installMinePage } from './settings/mine.js';
import { installKeyEditor } from './settings/keyeditor.js';
import { installAppPicker } from './settings/app-picker.js';
import { installScenes } from './settings/scenes.js';
import { installMousePage } from './settings/mouse.js';
import { installAppsPage } from './settings/apps.js';

installRecorder(window);
installKeyboardNavMarker(document);
installToast();
installShellListeners();
installMinePage();
installKeyEditor();
installAppPicker();
installScenes();
installMousePage();
installAppsPage();
startSettingsWindow();
