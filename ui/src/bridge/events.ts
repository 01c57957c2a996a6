// Names of the events the desktop host emits.
export const MENU_ACTION_EVENT = 'tavro://menu-action';
export const OPEN_FILE_EVENT = 'tavro://open-file';
export const DEEP_LINK_EVENT = 'tavro://deep-link';
