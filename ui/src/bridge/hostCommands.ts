// The desktop host's commands that the UI may call: for each name, its named
// arguments and what it answers. `invokeHost` accepts only these names, so a
// misspelt command or a missing argument does not compile.
//
// The host answers other commands of its shell (dialogs, paths, files in the
// application's folders, images, window queries) under the grants of its
// configuration; such a command joins this map together with its first
// caller in the UI.

/** The argument object of a command that takes none. */
export type NoArgs = Record<never, never>;

/** Byte content crosses the bridge as a list of integers 0 to 255. */
export type ByteList = number[];

export interface HostCommands {
  /** The whole document file at a path the host approved (opened from outside). */
  read_tavro_file: { args: { path: string }; result: ByteList };
  /** Replaces the whole document file at an approved path; the file is never left half written. */
  write_tavro_file: { args: { path: string; bytes: ByteList }; result: null };
  /**
   * The native save dialog: the chosen path (a .tavro path is approved for writing), or null when dismissed.
   */
  'dialog.save': { args: { title?: string; defaultPath?: string }; result: string | null };
  /** The native open dialog: the chosen path (a .tavro path is approved for reading), or null when dismissed. */
  'dialog.open': { args: { title?: string; defaultPath?: string }; result: string | null };
  /** The product's name. */
  'app.name': { args: NoArgs; result: string };
  /** The application's version, e.g. "0.1.1". */
  'app.version': { args: NoArgs; result: string };
  /** The application's identifier, "com.tavro.desktop". */
  'app.identifier': { args: NoArgs; result: string };
  /** Opens a web, mail or telephone link in the system's handler for it. */
  'opener.open_url': { args: { url: string }; result: null };
}

export type HostCommand = keyof HostCommands;
export type HostArgs<C extends HostCommand> = HostCommands[C]['args'];
export type HostResult<C extends HostCommand> = HostCommands[C]['result'];

/** The argument object: optional for commands that take none. */
export type HostArgsParameter<C extends HostCommand> = [keyof HostArgs<C>] extends [never]
  ? [args?: HostArgs<C>]
  : [args: HostArgs<C>];
