// What every page of the settings window shares. Lives as long as the page.
export const shell = {
  workingConfig: null,
  statusRecord: {},
  keyboardList: [],
  installedAppList: [],
  // key name -> names of the applications that take the key before the program sees it.
  // No prototype, so a key name from an event can never reach Object's own members.
  takenKeys: Object.create(null),
  currentPage: 'mine',
  tutorialFolder: '/tutorials',
  layerKind: null,
};
