// The engine bridge: the one object of the UI that holds the engine drawing
// the visible canvas. It binds the engine to the canvas, registers the
// bundled fonts, delivers pointer, wheel and key input, draws on demand in an
// animation-frame loop, turns the engine's change bits into UI refreshes,
// tells the text field when text editing starts, ends or moves its caret,
// caches the most read read-outs, recovers from a lost GPU device, keeps the
// local recovery copy, and offers the engine's methods to the rest of the UI
// as forwarders, so that no panel ever holds the engine itself.
//
// Forwarders. Each is named after its engine method by one rule
// (forwarderName below): the method's words in lower camel case, without a
// trailing "_json" or "_by_id". A mutating forwarder returns what the
// engine returns, then flushes the engine's events and schedules a frame; a
// JSON read-out is parsed. Without an engine (before init, after dispose)
// every forwarder does nothing and answers the empty value of its kind, so
// panels may call them at any time.
//
// Races. init awaits the module, the engine and the default font; after each await the
// disposed flag is tested, and an engine created after dispose is freed at
// once. The engine is never called after dispose.
import type {
  BytesIn,
  FrameMetrics,
  IdText,
  JsonText,
  TavroEngine,
  TavroEngineModule,
} from '../engine/engineApi';
import { EngineChange, type EngineMethod } from '../engine/engineApi';
import { loadEngineModule } from '../engine/engineModule';
import { FrameTimeSampler, type RecordedFrame } from '../engine/frameTimeSampler';
import { PersistenceClient } from '../engine/persistenceClient';
import { createPersistenceWorker } from '../engine/persistenceWorker';
import { AutosaveController, type AutosaveStatus, type RecoveryOffer } from '../persistence/autosave';
import { openRecoveryStore, type RecoveryStore } from '../persistence/recoveryStore';
import { TabSync } from '../persistence/tabSync';
import { exportSelectedPdf } from '../export/pdf';
import {
  exportSelectedRaster,
  type RasterExport,
  type RasterFormat,
  type SvgExport,
} from '../export/rasterExport';
import {
  pickDocumentFile,
  tavroFileName,
  writeDocumentFile,
  type DocumentFileHandle,
  type SaveTarget,
} from '../files/documentFiles';
import {
  fetchBundledFonts,
  fontFailureNotice,
  registerBundledFonts,
  type FetchBytes,
} from '../fonts/fontLoader';
import { diagnosticsSnapshot, type DiagnosticsSnapshot } from './diagnostics';
import type {
  Capabilities,
  CustomGuide,
  FontFamily,
  FrameTitle,
  ImageAssetInfo,
  ImageFillInfo,
  ImageFillSettings,
  ImportedImage,
  LayerRow,
  LayerView,
  LayerViewFilter,
  Measurements,
  NodeBounds,
  PageInfo,
  SelectedNodeProps,
  SelectedTextProps,
  SelectedVectorProps,
  StrokeSettings,
  SvgImport,
  TextEditingState,
} from './readouts';

/** The engine's refusal to export an empty selection. */
const NOTHING_TO_EXPORT = 'Nothing to export';

/** The engine's tools (set_tool, get_tool). */
export const Tool = {
  Select: 0,
  DirectSelect: 1,
  Frame: 2,
  Rectangle: 3,
  Ellipse: 4,
  Hand: 5,
  Zoom: 6,
  Text: 7,
  Pen: 8,
  Pencil: 9,
  Line: 10,
  Arrow: 11,
  Polygon: 12,
  Star: 13,
  Scale: 14,
  Section: 15,
} as const;

/** Tools that change nothing, and so stay available in read-only mode. */
const VIEWING_TOOLS: readonly number[] = [Tool.Select, Tool.Hand, Tool.Zoom];

/** Texts of a renderer failure that a new renderer may mend. */
const DEVICE_LOSS_TEXTS = ['DeviceLost', 'SurfaceLost', 'device lost', 'surface lost'];
/** Automatic renderer recoveries in a row before the failure is shown. */
const MAX_AUTOMATIC_RECOVERIES = 2;

/** The longest time step handed to edge panning, and the step after an idle gap (seconds). */
const MAX_STEP_SECONDS = 0.05;
const FIRST_STEP_SECONDS = 0.016;

/** Zoom factors of the zoom in and out commands. */
const ZOOM_IN_FACTOR = 1.25;
const ZOOM_OUT_FACTOR = 0.8;

/** Pixels per line when a wheel reports lines rather than pixels. */
const WHEEL_LINE_PIXELS = 16;

/** Animation frames: the browser's, or a test's. */
export interface FrameScheduler {
  request(callback: (time: number) => void): number;
  cancel(handle: number): void;
}

const browserFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export interface EngineBridgeOptions {
  canvas: HTMLCanvasElement;
  diagnosticsIntervalMs?: number;
  autosaveDelayMs?: number;
  /** The recovery store; default: the browser's IndexedDB store. */
  storage?: RecoveryStore;
  onDiagnostics?: (snapshot: DiagnosticsSnapshot) => void;
  onEvents?: (bits: number) => void;
  onMeasurements?: (measurements: Measurements) => void;
  onFrameTitles?: (titles: FrameTitle[]) => void;
  onError?: (message: string) => void;
  /** A message for the notice line (bundled fonts that could not be loaded). */
  onNotice?: (message: string) => void;
  /** Loads the engine module; default: the page's shared load. */
  loadModule?: () => Promise<TavroEngineModule>;
  /** Makes the persistence worker; null: package on this thread. Default: the UI's worker. */
  createWorker?: (() => Worker) | null;
  /** The tab coordinator; null: none. Default: one on the browser's channel. */
  tabs?: TabSync | null;
  /** Web locks for autosave's write lock; undefined: the browser's, null: none. */
  locks?: LockManager | null;
  frames?: FrameScheduler;
  /** Fetches a bundled font's bytes by URL; null: no bundled fonts. Default: the page's fetch. */
  fetchFont?: FetchBytes | null;
}

/** An engine method's forwarder name: its words in lower camel case, without "_json" or "_by_id". */
export function forwarderName(method: string): string {
  const words = method
    .replace(/_json$/, '')
    .replace(/_by_id$/, '')
    .split('_');
  return words.map((w, i) => (i === 0 ? w : w.charAt(0).toUpperCase() + w.slice(1))).join('');
}

/**
 * Every forwarder and its engine method. Two keep names of their own for what they do (bringToFront,
 * sendToBack); every other name follows forwarderName.
 */
export const FORWARDERS = {
  getPages: 'get_pages_json',
  createPage: 'create_page',
  setActivePage: 'set_active_page',
  renamePage: 'rename_page',
  duplicatePage: 'duplicate_page',
  deletePage: 'delete_page',
  getLayerRange: 'get_layer_range_json',
  getLayerView: 'get_layer_view_json',
  searchLayers: 'search_layers_json',
  getSelectedNodeProps: 'get_selected_node_props_json',
  selectNode: 'select_node_by_id',
  selectAll: 'select_all',
  clearSelection: 'clear_selection',
  deleteSelected: 'delete_selected',
  duplicateSelected: 'duplicate_selected',
  groupSelected: 'group_selected',
  ungroupSelected: 'ungroup_selected',
  setNodeVisible: 'set_node_visible',
  setNodeLocked: 'set_node_locked',
  renameNode: 'rename_node',
  reparentNode: 'reparent_node_by_id',
  bringToFront: 'bring_selected_to_front',
  sendToBack: 'send_selected_to_back',
  nudgeSelected: 'nudge_selected',
  alignSelected: 'align_selected',
  frameSelection: 'frame_selection',
  setNodePosition: 'set_node_position_by_id',
  setNodeSize: 'set_node_size_by_id',
  setNodeRotation: 'set_node_rotation_by_id',
  setNodeOpacity: 'set_node_opacity_by_id',
  setNodeFill: 'set_node_fill_by_id',
  setFrameClip: 'set_frame_clip_by_id',
  beginTransaction: 'begin_transaction',
  commitTransaction: 'commit_transaction',
  cancelTransaction: 'cancel_transaction',
  copySelection: 'copy_selection',
  cutSelection: 'cut_selection',
  pasteClipboard: 'paste_clipboard',
  undo: 'undo',
  redo: 'redo',
  canUndo: 'can_undo',
  canRedo: 'can_redo',
  getPageNodeBounds: 'get_page_node_bounds_json',
  getLayoutDiagnostics: 'get_layout_diagnostics_json',
  zoomToFit: 'zoom_to_fit',
  zoomToSelection: 'zoom_to_selection',
  zoomTo100: 'zoom_to_100',
  setZoom: 'set_zoom',
  pan: 'pan',
  resetCamera: 'reset_camera',
  setEditorViewOptions: 'set_editor_view_options',
  addCustomGuide: 'add_custom_guide',
  moveCustomGuide: 'move_custom_guide',
  removeCustomGuide: 'remove_custom_guide',
  getCustomGuides: 'get_custom_guides_json',
  setTool: 'set_tool',
  getTool: 'get_tool',
  cancelInteraction: 'cancel_interaction',
  isDragging: 'is_dragging',
  newDocument: 'new_document',
  renameDocument: 'rename_document',
  getDocumentName: 'get_document_name',
  getDocumentId: 'get_document_id',
  loadTavroBytes: 'open_tavro',
  resetBlankDocument: 'new_document',
  exportTavroBytes: 'save_tavro',
  markSavedRevision: 'mark_saved',
  getDesignSystemDiagnostics: 'get_design_system_diagnostics_json',
  runWasmCpuBenchmark: 'run_wasm_cpu_benchmark',
  generateBenchmark: 'generate_benchmark',
  startStressBenchmark: 'step_benchmark',
  clearDocument: 'clear_document',
  recoverRenderer: 'reinitialize_renderer',
  importSvg: 'import_svg',
  importSvgAt: 'import_svg_at',
  exportNodeSvg: 'export_node_svg',
  exportSelectedSvg: 'export_selected_svg',
  importImageBytes: 'import_image_bytes',
  getAssets: 'get_assets_json',
  getAssetBytes: 'get_asset_bytes',
  purgeUnusedAssets: 'purge_unused_assets',
  getMissingImageAssetIds: 'get_missing_image_asset_ids_json',
  insertRemoteImageAsset: 'insert_remote_image_asset',
  replaceSelectedImage: 'replace_selected_image',
  updateSelectedFillImage: 'update_selected_fill_image',
  getSelectedImageFills: 'get_selected_image_fills_json',
  registerFontBytes: 'register_font_bytes',
  getFontFamilies: 'get_font_families_json',
  setSelectedTextFontFamily: 'set_selected_text_font_family',
  setSelectedTextFontWeight: 'set_selected_text_font_weight',
  setSelectedTextFontStyle: 'set_selected_text_font_style',
  setSelectedTextFontSize: 'set_selected_text_font_size',
  setSelectedTextLineHeight: 'set_selected_text_line_height',
  setSelectedTextLetterSpacing: 'set_selected_text_letter_spacing',
  setSelectedTextParagraphSpacing: 'set_selected_text_paragraph_spacing',
  setSelectedTextAlign: 'set_selected_text_align',
  setSelectedTextVerticalAlign: 'set_selected_text_vertical_align',
  setSelectedTextSizingMode: 'set_selected_text_sizing_mode',
  setSelectedTextDecoration: 'set_selected_text_decoration',
  setSelectedTextColor: 'set_selected_text_color',
  getSelectedTextProps: 'get_selected_text_props_json',
  setSelectedPolygonSides: 'set_selected_polygon_sides',
  setSelectedStarParams: 'set_selected_star_params',
  setSelectedLineArrows: 'set_selected_line_arrows',
  setSelectedCornerRadii: 'set_selected_corner_radii',
  setSelectedFillRule: 'set_selected_fill_rule',
  setSelectedStroke: 'set_selected_stroke',
  convertSelectedToVector: 'convert_selected_to_vector',
  outlineSelectedStroke: 'outline_selected_stroke',
  completePenPath: 'complete_pen_path',
  booleanSelected: 'boolean_selected',
  flattenSelected: 'flatten_selected',
  enterVectorEditMode: 'enter_vector_edit_mode',
  exitVectorEditMode: 'exit_vector_edit_mode',
  isVectorEditing: 'is_vector_editing',
  vectorSelectAllVertices: 'vector_select_all_vertices',
  vectorDeleteSelectedVertices: 'vector_delete_selected_vertices',
  vectorNudgeSelectedVertices: 'vector_nudge_selected_vertices',
  vectorSetSelectedHandleType: 'vector_set_selected_handle_type',
  getSelectedVectorProps: 'get_selected_vector_props_json',
  isEditingText: 'is_editing_text',
  textInsert: 'text_insert',
  textBackspace: 'text_backspace',
  textDeleteForward: 'text_delete_forward',
  textMoveCaret: 'text_move_caret',
  textMoveCaretBy: 'text_move_caret_by',
  textSelectAll: 'text_select_all',
  textGetSelected: 'text_get_selected',
  textCompositionStart: 'text_composition_start',
  textCompositionUpdate: 'text_composition_update',
  textCompositionEnd: 'text_composition_end',
  textCompositionCancel: 'text_composition_cancel',
  exitTextEditing: 'exit_text_editing',
  getTextEditingState: 'get_text_editing_state_json',
} as const satisfies Record<string, EngineMethod>;

/**
 * Forwarders named for what they do rather than after their engine method: composed operations (several
 * engine calls, or the bridge's own state around one).
 */
export const COMPOSED_FORWARDERS: ReadonlySet<string> = new Set([
  'bringToFront',
  'sendToBack',
  'loadTavroBytes',
  'resetBlankDocument',
  'exportTavroBytes',
  'markSavedRevision',
  'startStressBenchmark',
  'recoverRenderer',
]);

/** Engine methods the bridge calls itself and offers no forwarder for, each with the reason. */
export const BRIDGE_OWN_METHODS: Readonly<Partial<Record<EngineMethod, string>>> = {
  free: 'dispose',
  dispose: 'dispose',
  is_disposed: 'dispose',
  backend_name: 'init and recoverRenderer',
  resize: 'the resize observer',
  reinitialize_renderer: 'recoverRenderer',
  render_if_needed: 'the frame loop',
  force_render: 'the frame loop (continuous rendering, benchmarks)',
  render_clean_region_frame: 'image capture of a world region (composed operations of the export flows)',
  render_clean_thumbnail_frame: 'thumbnail capture (composed operations of the export flows)',
  zoom_at: 'zoomIn and zoomOut',
  on_wheel: 'the wheel handler',
  on_pointer_down: 'the pointer handlers',
  on_pointer_move: 'the pointer handlers',
  on_pointer_up: 'the pointer handlers',
  on_double_click: 'the double-click handler',
  tick_edge_pan: 'the frame loop',
  hit_test_instance_layer_name: 'the double-click handler',
  get_selection_measurements_json: 'the measurement read-out',
  mix_id_entropy: 'loadTavroBytes and resetBlankDocument',
  get_frame_titles_json: 'the frame loop (onFrameTitles)',
  remove_node: 'takes a run-time handle, which never leaves the engine client',
  create_rectangle: 'takes colours as engine values; shapes are drawn with the tools',
  create_ellipse: 'takes colours as engine values; shapes are drawn with the tools',
  set_node_position: 'takes a run-time handle; setNodePosition takes an id',
  mark_autosaved: 'autosave',
  extract_raw_snapshot: 'autosave',
  create_checkpoint: 'autosave',
  drain_journal_bytes: 'autosave',
  recover_document: 'restoreRecovery',
  drain_events: 'flushEvents',
  get_metrics: 'getDiagnostics and getDocumentRevision',
  step_benchmark: 'the frame loop (stress benchmark)',
};

/** The six read-outs cached per change version. */
type CachedReadout = 'pages' | 'selectedNodeProps' | 'pageNodeBounds';

/** Text editing as the UI shows it: the hidden text field's focus and place, and the style toggles' state. */
export interface TextEditingSnapshot {
  editing: boolean;
  /** The edited node, its selection and its caret; null when not editing. */
  state: TextEditingState;
  /** The text properties at the caret or of the edited range; null when not editing. */
  props: SelectedTextProps;
}

export const NOT_EDITING_TEXT: TextEditingSnapshot = { editing: false, state: null, props: null };

interface PointerPosition {
  x: number;
  y: number;
  shift: boolean;
  alt: boolean;
}

/** Elements whose keys are their own: Space there types a space, it does not pan. */
function keyTargetIsOwnField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (
    target.closest(
      'input, textarea, select, [contenteditable="true"], [role="dialog"], [role="menu"], [role="treeitem"]',
    )
  )
    return true;
  return false;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** Two random 32-bit words: the platform's cryptographic source, else the ordinary generator. */
function idEntropy(): [number, number] {
  const cryptoApi = (globalThis as { crypto?: Partial<Crypto> }).crypto;
  if (typeof cryptoApi?.getRandomValues === 'function') {
    const words = cryptoApi.getRandomValues(new Uint32Array(2));
    return [words[0], words[1]];
  }
  return [Math.floor(Math.random() * 2 ** 32), Math.floor(Math.random() * 2 ** 32)];
}

function offersWebGl2(): boolean {
  try {
    return typeof document !== 'undefined' && document.createElement('canvas').getContext('webgl2') !== null;
  } catch {
    return false;
  }
}

export class EngineBridge {
  private engine: TavroEngine | null = null;
  private module: TavroEngineModule | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private options: EngineBridgeOptions | null = null;
  private frames: FrameScheduler = browserFrames;
  private pendingFrame: number | null = null;
  private disposed = false;
  private continuousRender = false;
  private stress: { scenario: number; tick: number } | null = null;
  private lastGenerationMs = 0;
  private readonly sampler = new FrameTimeSampler();
  private lastFrame: RecordedFrame = { currentFps: 0, frameTimeMs: 0 };
  private diagnosticsIntervalMs = 250;
  private lastDiagnosticsAt = Number.NEGATIVE_INFINITY;
  private lastFrameTitlesText = '[]';
  private lastMeasurementText = 'null';
  private measurementPointer: { x: number; y: number } | null = null;
  private measurementHeld = false;
  private spacePressed = false;
  private activePointer: number | null = null;
  private lastPointer: PointerPosition | null = null;
  private lastTickAt: number | null = null;
  private recoveryAttempts = 0;
  private recoveryInFlight = false;
  private backend = 'Uninitialized';
  private cacheVersion = 0;
  private readonly cache = new Map<CachedReadout, unknown>();
  private readOnly = false;
  private localAutosaveDisabled = false;
  private lastSaveAtMs = 0;
  private detachListeners: (() => void) | null = null;
  private textEditing: TextEditingSnapshot = NOT_EDITING_TEXT;
  /** The editing state's and the text properties' JSON behind `textEditing`. */
  private textEditingJson = '';
  private readonly textEditingListeners = new Set<() => void>();

  private storage: RecoveryStore | null = null;
  private packager: PersistenceClient | null = null;
  private tabs: TabSync | null = null;
  /** The file the document was opened from or saved to through a picker: Save writes it again. */
  private fileHandle: DocumentFileHandle | null = null;
  private autosave: AutosaveController | null = null;

  // ------------------------------------------------------------ lifecycle

  /** Loads the engine, makes it draw on the canvas and starts listening. Rejects with the failure's message. */
  async init(options: EngineBridgeOptions): Promise<void> {
    if (this.disposed) return;
    this.options = options;
    this.canvas = options.canvas;
    this.frames = options.frames ?? browserFrames;
    this.diagnosticsIntervalMs = options.diagnosticsIntervalMs ?? 250;
    this.setUpPersistence(options);
    // The fonts download while the engine loads.
    const fontFetches = options.fetchFont === null ? [] : fetchBundledFonts(options.fetchFont);

    const module = await (options.loadModule ?? loadEngineModule)();
    if (this.disposed) return;
    this.module = module;

    const canvas = options.canvas;
    const { width, height } = this.canvasSize();
    const pixelRatio = window.devicePixelRatio || 1;
    const engine = await module.TavroEngine.create(canvas, width, height, pixelRatio);
    if (this.disposed) {
      engine.dispose();
      engine.free();
      return;
    }
    this.engine = engine;
    this.backend = engine.backend_name();
    this.tabs?.claim(engine.get_document_id());
    // The default face comes before the first frame; the other fonts follow, each shaping the text again.
    const fonts = registerBundledFonts(this, fontFetches, (message) => console.error(message));
    void fonts.all.then((failures) => {
      if (failures.length > 0 && !this.disposed) this.options?.onNotice?.(fontFailureNotice(failures));
    });
    await fonts.first;
    if (this.disposed) return;
    this.attachListeners(canvas);
    this.scheduleFrame();
  }

  /** Whether the engine is there (init finished, not disposed). */
  get ready(): boolean {
    return this.engine !== null;
  }

  get backendName(): string {
    return this.backend;
  }

  get disposedFlag(): boolean {
    return this.disposed;
  }

  /** Ends the bridge: stops the loop and the listeners and frees the engine. Safe to call more than once. */
  dispose(): void {
    if (this.disposed) return;
    if (this.autosave && this.engine) void this.autosave.closeCloud();
    this.disposed = true;
    this.autosave?.dispose();
    if (this.pendingFrame !== null) this.frames.cancel(this.pendingFrame);
    this.pendingFrame = null;
    this.detachListeners?.();
    this.detachListeners = null;
    this.packager?.dispose();
    this.tabs?.dispose();
    // A store the bridge opened itself is closed; a later write (a cloud copy taken above) opens it again.
    if (!this.options?.storage) this.storage?.close();
    this.invalidateCache();
    const engine = this.engine;
    this.engine = null;
    this.canvas = null;
    this.publishTextEditing(NOT_EDITING_TEXT, '');
    if (engine) {
      engine.dispose();
      engine.free();
    }
  }

  private setUpPersistence(options: EngineBridgeOptions): void {
    this.storage = options.storage ?? openRecoveryStore();
    this.packager = new PersistenceClient({
      createWorker: options.createWorker === undefined ? createPersistenceWorker : options.createWorker,
      packageHere: (raw, compressed) => {
        if (!this.module) throw new Error('The engine is not loaded');
        return this.module.worker_package_tavro(raw, compressed ? 1 : 0);
      },
    });
    this.tabs = options.tabs === undefined ? new TabSync() : options.tabs;
    this.autosave = new AutosaveController({
      engine: () => this.engine,
      store: this.storage,
      packager: this.packager,
      tabs: this.tabs,
      locks: options.locks,
      readOnly: () => this.readOnly,
      localAutosaveEnabled: () => !this.localAutosaveDisabled,
      delayMs: options.autosaveDelayMs ?? 300,
    });
    this.autosave.subscribe(() => this.emitDiagnostics(false));
  }

  /** The canvas's on-screen size in CSS pixels (at least 1; the window's when the canvas has none yet). */
  private canvasSize(): { width: number; height: number } {
    const box = this.canvas?.getBoundingClientRect();
    let width = box?.width ?? 0;
    let height = box?.height ?? 0;
    if (width <= 0 || height <= 0) {
      width = window.innerWidth;
      height = window.innerHeight;
    }
    return { width: Math.max(1, width), height: Math.max(1, height) };
  }

  // ------------------------------------------------------------ listeners

  private attachListeners(canvas: HTMLCanvasElement): void {
    const removers: (() => void)[] = [];
    const on = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement,
      type: K,
      handler: (event: HTMLElementEventMap[K]) => void,
      options?: AddEventListenerOptions,
    ) => {
      target.addEventListener(type, handler, options);
      removers.push(() => target.removeEventListener(type, handler, options));
    };
    const onWindow = <K extends keyof WindowEventMap>(
      type: K,
      handler: (event: WindowEventMap[K]) => void,
    ) => {
      window.addEventListener(type, handler);
      removers.push(() => window.removeEventListener(type, handler));
    };

    on(canvas, 'pointerdown', this.onPointerDown);
    on(canvas, 'pointerup', this.onPointerUp);
    on(canvas, 'dblclick', this.onDoubleClick);
    on(canvas, 'mousedown', this.onMouseDown);
    on(canvas, 'pointercancel', this.onPointerCancel);
    on(canvas, 'lostpointercapture', () => undefined);
    // Not passive: the handler keeps the page from scrolling.
    on(canvas, 'wheel', this.onWheel, { passive: false });
    onWindow('pointermove', this.onPointerMove);
    onWindow('pointerup', this.onPointerUp);
    onWindow('keydown', this.onKeyDown);
    onWindow('keyup', this.onKeyUp);
    onWindow('blur', this.onBlur);
    onWindow('beforeunload', this.onBeforeUnload);
    onWindow('pagehide', this.onPageHide);
    document.addEventListener('visibilitychange', this.onVisibilityChange);
    removers.push(() => document.removeEventListener('visibilitychange', this.onVisibilityChange));

    if (typeof ResizeObserver === 'function') {
      const observer = new ResizeObserver((entries) => {
        const box = entries[entries.length - 1]?.contentRect;
        if (!box || box.width <= 0 || box.height <= 0 || !this.engine) return;
        this.engine.resize(box.width, box.height, window.devicePixelRatio || 1);
        this.scheduleFrame();
      });
      observer.observe(canvas);
      removers.push(() => observer.disconnect());
    }
    this.detachListeners = () => removers.forEach((remove) => remove());
  }

  /**
   * A pointer event's position in canvas CSS pixels, and whether it lies inside the canvas (one layout read per
   * event).
   */
  private canvasPoint(event: {
    clientX: number;
    clientY: number;
    shiftKey: boolean;
    altKey: boolean;
  }): PointerPosition & { inside: boolean } {
    const box = this.canvas!.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    return {
      x,
      y,
      shift: event.shiftKey,
      alt: event.altKey,
      inside: x >= 0 && y >= 0 && x <= box.width && y <= box.height,
    };
  }

  private readonly onPointerDown = (event: PointerEvent): void => {
    const engine = this.engine;
    if (!engine || !this.canvas) return;
    // One pointer at a time: a second finger waits until the first lifts.
    if (this.activePointer !== null && event.pointerId !== this.activePointer) return;
    const point = this.canvasPoint(event);
    if (event.target === this.canvas && point.inside) this.measurementPointer = { x: point.x, y: point.y };
    this.measurementHeld = event.ctrlKey || event.metaKey || event.altKey;
    this.lastPointer = point;
    if (this.readOnly) {
      const tool = engine.get_tool();
      if (this.spacePressed || event.button === 1 || tool === Tool.Hand || tool === Tool.Zoom) {
        this.takePointer(event);
        engine.on_pointer_down(point.x, point.y, event.button, this.spacePressed, point.shift, point.alt);
      } else if (tool === Tool.Select && event.button === 0) {
        // A click selects; nothing can be dragged.
        engine.on_pointer_down(point.x, point.y, event.button, false, point.shift, point.alt);
        engine.on_pointer_up();
      }
    } else {
      this.takePointer(event);
      this.updateMeasurements();
      engine.on_pointer_down(point.x, point.y, event.button, this.spacePressed, point.shift, point.alt);
    }
    this.flushEvents();
    this.scheduleFrame();
  };

  private takePointer(event: PointerEvent): void {
    this.activePointer = event.pointerId;
    try {
      this.canvas?.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; its release still arrives at the window.
    }
  }

  private releasePointer(pointerId: number): void {
    this.activePointer = null;
    this.lastPointer = null;
    try {
      if (this.canvas?.hasPointerCapture(pointerId)) this.canvas.releasePointerCapture(pointerId);
    } catch {
      // Nothing captured.
    }
  }

  private readonly onPointerMove = (event: PointerEvent): void => {
    const engine = this.engine;
    if (!engine || !this.canvas) return;
    if (this.activePointer !== null && event.pointerId !== this.activePointer) return;
    const point = this.canvasPoint(event);
    this.measurementPointer =
      event.target === this.canvas && point.inside ? { x: point.x, y: point.y } : null;
    this.measurementHeld = event.ctrlKey || event.metaKey || event.altKey;
    this.lastPointer = point;
    this.updateMeasurements();
    if (!(this.readOnly && this.activePointer === null))
      engine.on_pointer_move(point.x, point.y, point.shift, point.alt);
    this.scheduleFrame();
  };

  private readonly onPointerUp = (event: PointerEvent): void => {
    const engine = this.engine;
    if (!engine || this.activePointer === null || event.pointerId !== this.activePointer) return;
    this.releasePointer(event.pointerId);
    engine.on_pointer_up();
    this.flushEvents();
    this.scheduleFrame();
  };

  private readonly onPointerCancel = (event: PointerEvent): void => {
    if (this.activePointer === null || event.pointerId !== this.activePointer) return;
    this.releasePointer(event.pointerId);
    this.cancelInteraction();
  };

  private readonly onDoubleClick = (event: MouseEvent): void => {
    const engine = this.engine;
    if (!engine || this.readOnly || !this.canvas) return;
    const point = this.canvasPoint(event);
    engine.on_double_click(point.x, point.y);
    this.flushEvents();
    this.scheduleFrame();
  };

  /**
   * While text is edited, a press on the canvas leaves the keyboard focus in the text field: the engine decides
   * whether the press moves the caret or ends editing, and the typing that follows belongs to the text.
   */
  private readonly onMouseDown = (event: MouseEvent): void => {
    if (this.textEditing.editing) event.preventDefault();
  };

  private readonly onWheel = (event: WheelEvent): void => {
    const engine = this.engine;
    if (!engine || !this.canvas) return;
    event.preventDefault();
    const scale =
      event.deltaMode === WheelEvent.DOM_DELTA_LINE
        ? WHEEL_LINE_PIXELS
        : event.deltaMode === WheelEvent.DOM_DELTA_PAGE
          ? this.canvas.getBoundingClientRect().height
          : 1;
    const point = this.canvasPoint(event);
    engine.on_wheel(
      event.deltaX * scale,
      event.deltaY * scale,
      point.x,
      point.y,
      event.ctrlKey || event.metaKey,
    );
    this.scheduleFrame();
  };

  private readonly onKeyDown = (event: KeyboardEvent): void => {
    if (!this.engine) return;
    if (event.key === ' ' && !event.repeat && !event.defaultPrevented && !keyTargetIsOwnField(event.target)) {
      this.spacePressed = true;
      // Space pans; it does not scroll the page.
      event.preventDefault();
    }
    this.setMeasurementHeld(event.ctrlKey || event.metaKey || event.altKey);
  };

  private readonly onKeyUp = (event: KeyboardEvent): void => {
    if (!this.engine) return;
    if (event.key === ' ') this.spacePressed = false;
    this.setMeasurementHeld(event.ctrlKey || event.metaKey || event.altKey);
  };

  private setMeasurementHeld(held: boolean): void {
    if (held === this.measurementHeld) return;
    this.measurementHeld = held;
    this.updateMeasurements();
  }

  /** Focus left the window or the page was hidden: nothing stays pressed, no interaction stays half done. */
  private releaseEverything(): void {
    this.measurementPointer = null;
    this.measurementHeld = false;
    this.spacePressed = false;
    if (this.activePointer !== null) this.releasePointer(this.activePointer);
    this.cancelInteraction();
    this.updateMeasurements();
  }

  private readonly onBlur = (): void => {
    if (this.engine) this.releaseEverything();
  };

  private readonly onVisibilityChange = (): void => {
    if (document.visibilityState !== 'hidden' || !this.engine) return;
    this.releaseEverything();
    void this.autosave?.run();
  };

  private readonly onPageHide = (): void => {
    if (this.engine) void this.autosave?.run();
  };

  private readonly onBeforeUnload = (event: BeforeUnloadEvent): void => {
    if (this.readOnly || this.disposed || !this.engine || !this.autosave) return;
    // A field being edited commits its value on blur, before the copy is taken.
    const focused = document.activeElement;
    if (
      focused instanceof HTMLElement &&
      focused.matches('input, textarea, select, [contenteditable="true"]')
    )
      focused.blur();
    this.flushEvents();
    if (this.autosave.beforeUnload()) event.preventDefault();
  };

  // ------------------------------------------------------------ frame loop

  /** Asks for one animation frame, unless one is pending. */
  scheduleFrame(): void {
    if (!this.engine || this.disposed || this.pendingFrame !== null) return;
    this.pendingFrame = this.frames.request(this.frame);
  }

  private readonly frame = (time: number): void => {
    this.pendingFrame = null;
    const engine = this.engine;
    if (this.disposed || !engine) return;

    if (this.stress) {
      engine.step_benchmark(this.stress.scenario, this.stress.tick);
      this.stress.tick += 1;
    }
    const step =
      this.lastTickAt === null
        ? FIRST_STEP_SECONDS
        : Math.min(MAX_STEP_SECONDS, (time - this.lastTickAt) / 1000);
    this.lastTickAt = time;

    let panned = false;
    const dragging = this.activePointer !== null && engine.is_dragging();
    if (dragging && this.lastPointer) {
      const p = this.lastPointer;
      panned = engine.tick_edge_pan(p.x, p.y, step, p.shift, p.alt);
    }

    const animating = this.continuousRender || this.stress !== null;
    let drew: boolean;
    try {
      if (animating) {
        engine.force_render();
        drew = true;
      } else {
        drew = engine.render_if_needed();
      }
      this.recoveryAttempts = 0;
    } catch (error) {
      const message = errorText(error);
      if (
        DEVICE_LOSS_TEXTS.some((text) => message.includes(text)) &&
        this.recoveryAttempts < MAX_AUTOMATIC_RECOVERIES &&
        !this.recoveryInFlight
      ) {
        this.recoveryAttempts += 1;
        void this.reinitializeRenderer();
      } else {
        this.options?.onError?.(message);
      }
      return;
    }

    this.updateMeasurements();
    if (drew) {
      const titles = engine.get_frame_titles_json();
      if (titles !== this.lastFrameTitlesText) {
        this.lastFrameTitlesText = titles;
        this.options?.onFrameTitles?.(JSON.parse(titles) as FrameTitle[]);
      }
      this.lastFrame = this.sampler.record(time);
    }
    this.flushEvents();
    if (!this.engine) return;

    if (!animating || time - this.lastDiagnosticsAt >= this.diagnosticsIntervalMs) {
      this.lastDiagnosticsAt = time;
      this.emitDiagnostics(!drew);
    }

    if (animating || panned || dragging) {
      this.scheduleFrame();
    } else {
      this.sampler.resetTimestamp();
      this.lastTickAt = null;
    }
  };

  /** Makes the renderer again after a device loss (the frame loop's automatic attempts). */
  private async reinitializeRenderer(): Promise<boolean> {
    const engine = this.engine;
    if (!engine || this.disposed || this.recoveryInFlight) return false;
    this.recoveryInFlight = true;
    try {
      await engine.reinitialize_renderer();
      if (this.disposed || this.engine !== engine) return false;
      this.backend = engine.backend_name();
      this.scheduleFrame();
      return true;
    } catch (error) {
      if (!this.disposed) this.options?.onError?.(errorText(error));
      return false;
    } finally {
      this.recoveryInFlight = false;
    }
  }

  /**
   * The "Retry Graphics" action: makes the renderer again and, when that works, allows the frame loop its
   * automatic recoveries once more. Answers whether the renderer is back.
   */
  async recoverRenderer(): Promise<boolean> {
    const recovered = await this.reinitializeRenderer();
    if (recovered) this.recoveryAttempts = 0;
    return recovered;
  }

  /** Draws every frame (true) or only when something changed (false). */
  setContinuousRender(on: boolean): void {
    this.continuousRender = on;
    this.scheduleFrame();
  }

  // ------------------------------------------------------------ events and read-outs

  /** Hands the engine's change bits to the UI: after engine calls that may change something, and every frame. */
  flushEvents(): number {
    const engine = this.engine;
    if (!engine) return 0;
    const bits = engine.drain_events();
    if (bits !== 0) {
      this.invalidateCache();
      if (bits & EngineChange.DocumentChanged) this.autosave?.schedule();
      this.options?.onEvents?.(bits);
      this.updateMeasurements();
    }
    this.updateTextEditing();
    return bits;
  }

  /**
   * Tells the text editing subscribers when editing starts or ends, its caret moves (typing, the camera) or
   * the style at the caret changes. Runs after every engine call that may change them and after every frame;
   * when no text is edited before or after, it costs one call.
   */
  private updateTextEditing(): void {
    const engine = this.engine;
    if (!engine) return;
    const editing = engine.is_editing_text();
    if (!editing) {
      if (this.textEditing.editing) this.publishTextEditing(NOT_EDITING_TEXT, '');
      return;
    }
    const state = engine.get_text_editing_state_json();
    const props = engine.get_selected_text_props_json();
    const json = `${state}\n${props}`;
    if (json === this.textEditingJson) return;
    this.publishTextEditing(
      {
        editing: true,
        state: JSON.parse(state) as TextEditingState,
        props: JSON.parse(props) as SelectedTextProps,
      },
      json,
    );
  }

  private publishTextEditing(snapshot: TextEditingSnapshot, json: string): void {
    this.textEditingJson = json;
    if (snapshot === this.textEditing) return;
    this.textEditing = snapshot;
    for (const listener of [...this.textEditingListeners]) listener();
  }

  /** Hears every change of `textEditingSnapshot`; answers the unsubscribe. */
  subscribeTextEditing(listener: () => void): () => void {
    this.textEditingListeners.add(listener);
    return () => this.textEditingListeners.delete(listener);
  }

  /** The text editing state; keeps its identity until it changes. */
  get textEditingSnapshot(): TextEditingSnapshot {
    return this.textEditing;
  }

  private invalidateCache(): void {
    this.cacheVersion += 1;
    this.cache.clear();
  }

  /** Goes up whenever the cached read-outs are dropped. */
  get queryCacheVersion(): number {
    return this.cacheVersion;
  }

  private updateMeasurements(): void {
    const engine = this.engine;
    if (!engine) return;
    const pointer = this.measurementPointer;
    const text =
      pointer && this.measurementHeld ? engine.get_selection_measurements_json(pointer.x, pointer.y) : 'null';
    if (text === this.lastMeasurementText) return;
    this.lastMeasurementText = text;
    this.options?.onMeasurements?.(JSON.parse(text) as Measurements);
  }

  /** Takes a snapshot and hands it to onDiagnostics. */
  private emitDiagnostics(isIdle: boolean): void {
    const snapshot = this.snapshot(isIdle);
    if (snapshot) this.options?.onDiagnostics?.(snapshot);
  }

  private snapshot(isIdle: boolean): DiagnosticsSnapshot | null {
    const engine = this.engine;
    if (!engine) return null;
    const metrics: FrameMetrics = engine.get_metrics();
    try {
      const autosave = this.autosave;
      return diagnosticsSnapshot(metrics, {
        frame: this.lastFrame,
        statistics: this.sampler.statistics(),
        isIdle,
        documentGenerationMs: this.lastGenerationMs,
        activeBackend: this.backend,
        documentId: engine.get_document_id(),
        documentName: engine.get_document_name(),
        autosaveDurationMs: autosave?.lastAutosaveDurationMs ?? 0,
        recoveryJournalBytes: autosave?.journalBytes ?? 0,
        lastSaveTimeMs: this.lastSaveAtMs,
        lastAutosaveTimeMs: autosave?.lastAutosaveAtMs ?? 0,
        autosaveStatus: autosave?.status ?? 'idle',
        workerActive: this.packager?.usingWorker ?? false,
        workerQueueLength: this.packager?.queueLength ?? 0,
        workerExecutionMs: autosave?.lastWorkerDurationMs ?? 0,
        tabConflictDetected: this.tabs?.conflict ?? false,
      });
    } finally {
      metrics.free();
    }
  }

  /** A fresh diagnostics snapshot (null without an engine). */
  getDiagnostics(): DiagnosticsSnapshot | null {
    return this.snapshot(this.pendingFrame === null);
  }

  get autosaveStatus(): AutosaveStatus {
    return this.autosave?.status ?? 'idle';
  }

  // ------------------------------------------------------------ forwarder helpers

  /** Calls the engine when there is one; `empty` otherwise. */
  private read<T>(call: (engine: TavroEngine) => T, empty: T): T {
    return this.engine ? call(this.engine) : empty;
  }

  private readJson<T>(call: (engine: TavroEngine) => JsonText, empty: T): T {
    return this.engine ? (JSON.parse(call(this.engine)) as T) : empty;
  }

  private cached<T>(key: CachedReadout, call: (engine: TavroEngine) => JsonText, empty: T): T {
    if (!this.engine) return empty;
    if (this.cache.has(key)) return this.cache.get(key) as T;
    const value = JSON.parse(call(this.engine)) as T;
    this.cache.set(key, value);
    return value;
  }

  /** A call that may change the document: its events are handed on and a frame is drawn. */
  private mutate<T>(call: (engine: TavroEngine) => T, empty: T): T {
    const engine = this.engine;
    if (!engine) return empty;
    const result = call(engine);
    this.flushEvents();
    this.scheduleFrame();
    return result;
  }

  /** A call whose changes show only on the canvas (camera, view options). */
  private draw<T>(call: (engine: TavroEngine) => T, empty: T): T {
    const engine = this.engine;
    if (!engine) return empty;
    const result = call(engine);
    this.scheduleFrame();
    return result;
  }

  // ------------------------------------------------------------ pages

  getPages(): PageInfo[] {
    return this.cached('pages', (e) => e.get_pages_json(), []);
  }
  createPage(name: string): IdText {
    return this.mutate((e) => e.create_page(name), '');
  }
  setActivePage(pageId: IdText): void {
    this.mutate((e) => e.set_active_page(pageId), undefined);
  }
  renamePage(pageId: IdText, name: string): void {
    this.mutate((e) => e.rename_page(pageId, name), undefined);
  }
  duplicatePage(pageId: IdText): IdText {
    return this.mutate((e) => e.duplicate_page(pageId), '');
  }
  deletePage(pageId: IdText): void {
    this.mutate((e) => e.delete_page(pageId), undefined);
  }

  // ------------------------------------------------------------ layers and selection

  getLayerRange(firstRow: number, rowCount: number): LayerRow[] {
    return this.readJson((e) => e.get_layer_range_json(firstRow, rowCount), []);
  }
  getLayerView(firstRow: number, rowCount: number, filter: LayerViewFilter): LayerView {
    return this.readJson((e) => e.get_layer_view_json(firstRow, rowCount, JSON.stringify(filter)), {
      total: 0,
      selectedIndex: null,
      rows: [],
    });
  }
  /** Layers whose name contains the query (at most 200); a blank query finds nothing. */
  searchLayers(query: string): LayerRow[] {
    if (query.trim() === '') return [];
    return this.readJson((e) => e.search_layers_json(query, 200), []);
  }
  getSelectedNodeProps(): SelectedNodeProps {
    return this.cached('selectedNodeProps', (e) => e.get_selected_node_props_json(), null);
  }
  selectNode(id: IdText, additive = false): void {
    this.mutate((e) => e.select_node_by_id(id, additive), undefined);
  }
  selectAll(): void {
    this.mutate((e) => e.select_all(), undefined);
  }
  clearSelection(): void {
    this.mutate((e) => e.clear_selection(), undefined);
  }
  deleteSelected(): void {
    this.mutate((e) => e.delete_selected(), undefined);
  }
  duplicateSelected(): void {
    this.mutate((e) => e.duplicate_selected(), undefined);
  }
  groupSelected(): void {
    this.mutate((e) => e.group_selected(), undefined);
  }
  ungroupSelected(): void {
    this.mutate((e) => e.ungroup_selected(), undefined);
  }
  setNodeVisible(id: IdText, visible: boolean): void {
    this.mutate((e) => e.set_node_visible(id, visible), undefined);
  }
  setNodeLocked(id: IdText, locked: boolean): void {
    this.mutate((e) => e.set_node_locked(id, locked), undefined);
  }
  renameNode(id: IdText, name: string): void {
    this.mutate((e) => e.rename_node(id, name), undefined);
  }
  /** Moves a node under a new parent at index (-1: last). */
  reparentNode(id: IdText, newParentId: IdText, index = -1): void {
    this.mutate((e) => e.reparent_node_by_id(id, newParentId, index), undefined);
  }
  bringToFront(): void {
    this.mutate((e) => e.bring_selected_to_front(), undefined);
  }
  sendToBack(): void {
    this.mutate((e) => e.send_selected_to_back(), undefined);
  }
  nudgeSelected(dx: number, dy: number): void {
    this.mutate((e) => e.nudge_selected(dx, dy), undefined);
  }
  alignSelected(alignment: number): void {
    this.mutate((e) => e.align_selected(alignment), undefined);
  }
  frameSelection(): void {
    this.mutate((e) => e.frame_selection(), undefined);
  }

  // ------------------------------------------------------------ geometry by node id

  setNodePosition(id: IdText, x: number, y: number): void {
    this.mutate((e) => e.set_node_position_by_id(id, x, y), undefined);
  }
  setNodeSize(id: IdText, width: number, height: number): void {
    this.mutate((e) => e.set_node_size_by_id(id, width, height), undefined);
  }
  setNodeRotation(id: IdText, degrees: number): void {
    this.mutate((e) => e.set_node_rotation_by_id(id, degrees), undefined);
  }
  setNodeOpacity(id: IdText, opacity: number): void {
    this.mutate((e) => e.set_node_opacity_by_id(id, opacity), undefined);
  }
  setNodeFill(id: IdText, r: number, g: number, b: number, a: number): void {
    this.mutate((e) => e.set_node_fill_by_id(id, r, g, b, a), undefined);
  }
  setFrameClip(id: IdText, clip: boolean): void {
    this.mutate((e) => e.set_frame_clip_by_id(id, clip), undefined);
  }

  // ------------------------------------------------------------ transactions, clipboard, history

  /** Opens a transaction: the edits until commit undo as one. */
  beginTransaction(label: string): void {
    this.read((e) => e.begin_transaction(label), undefined);
  }
  commitTransaction(): void {
    this.mutate((e) => e.commit_transaction(), undefined);
  }
  cancelTransaction(): void {
    this.mutate((e) => e.cancel_transaction(), undefined);
  }
  /** The selection's clipboard bytes (empty when nothing is selected); changes nothing. */
  copySelection(): Uint8Array {
    return this.read((e) => e.copy_selection(), new Uint8Array(0));
  }
  cutSelection(): Uint8Array {
    return this.mutate((e) => e.cut_selection(), new Uint8Array(0));
  }
  /** Pastes the bytes, or the engine's own clipboard without them. */
  pasteClipboard(bytes?: BytesIn | null): void {
    this.mutate((e) => e.paste_clipboard(bytes ?? null), undefined);
  }
  undo(): boolean {
    return this.mutate((e) => e.undo(), false);
  }
  redo(): boolean {
    return this.mutate((e) => e.redo(), false);
  }
  canUndo(): boolean {
    return this.read((e) => e.can_undo(), false);
  }
  canRedo(): boolean {
    return this.read((e) => e.can_redo(), false);
  }

  // ------------------------------------------------------------ read-outs of the page

  getPageNodeBounds(): NodeBounds[] {
    return this.cached('pageNodeBounds', (e) => e.get_page_node_bounds_json(), []);
  }
  getLayoutDiagnostics(): Record<string, unknown> | null {
    return this.readJson((e) => e.get_layout_diagnostics_json(), null);
  }
  getDesignSystemDiagnostics(): Record<string, unknown> | null {
    return this.readJson((e) => e.get_design_system_diagnostics_json(), null);
  }

  // ------------------------------------------------------------ camera and view

  /** Zooms in about the centre of the canvas. */
  zoomIn(): void {
    this.zoomAboutCentre(ZOOM_IN_FACTOR);
  }
  zoomOut(): void {
    this.zoomAboutCentre(ZOOM_OUT_FACTOR);
  }
  private zoomAboutCentre(factor: number): void {
    const box = this.canvas?.getBoundingClientRect();
    this.draw((e) => e.zoom_at(factor, (box?.width ?? 0) / 2, (box?.height ?? 0) / 2), undefined);
  }
  zoomToFit(): void {
    this.draw((e) => e.zoom_to_fit(), undefined);
  }
  zoomToSelection(): void {
    this.draw((e) => e.zoom_to_selection(), undefined);
  }
  zoomTo100(): void {
    this.draw((e) => e.zoom_to_100(), undefined);
  }
  setZoom(zoom: number): void {
    this.draw((e) => e.set_zoom(zoom), undefined);
  }
  /** Moves the view by (dx, dy) canvas pixels. */
  pan(dx: number, dy: number): void {
    this.draw((e) => e.pan(dx, dy), undefined);
  }
  resetCamera(): void {
    this.draw((e) => e.reset_camera(), undefined);
  }
  setEditorViewOptions(
    showGrid: boolean,
    gridSpacing: number,
    snapToGrid: boolean,
    snapToObjects: boolean,
    showGuides: boolean,
  ): void {
    this.draw(
      (e) => e.set_editor_view_options(showGrid, gridSpacing, snapToGrid, snapToObjects, showGuides),
      undefined,
    );
  }
  /** Adds a guide on the active page (axis 0: vertical at x, 1: horizontal at y); its id, "" without engine. */
  addCustomGuide(axis: number, position: number): IdText {
    return this.mutate((e) => e.add_custom_guide(axis, position), '');
  }
  moveCustomGuide(guideId: IdText, position: number): void {
    this.mutate((e) => e.move_custom_guide(guideId, position), undefined);
  }
  removeCustomGuide(guideId: IdText): void {
    this.mutate((e) => e.remove_custom_guide(guideId), undefined);
  }
  getCustomGuides(): CustomGuide[] {
    return this.readJson((e) => e.get_custom_guides_json(), []);
  }

  // ------------------------------------------------------------ tools and interaction

  /** Picks a tool; in read-only mode only the viewing tools are offered and any other becomes Select. */
  setTool(tool: number): void {
    const chosen = this.readOnly && !VIEWING_TOOLS.includes(tool) ? Tool.Select : tool;
    this.mutate((e) => e.set_tool(chosen), undefined);
  }
  getTool(): number {
    return this.read((e) => e.get_tool(), Tool.Select);
  }
  /** Ends the running press or drag, putting back what it changed; answers whether there was one. */
  cancelInteraction(): boolean {
    return this.mutate((e) => e.cancel_interaction(), false);
  }
  isDragging(): boolean {
    return this.read((e) => e.is_dragging(), false);
  }

  // ------------------------------------------------------------ document

  /** A new empty document; it counts as unsaved, so the next autosave round keeps a copy. */
  newDocument(name = 'Untitled'): void {
    if (!this.engine) return;
    this.engine.new_document(name);
    this.fileHandle = null;
    this.mixIdEntropy();
    this.autosave?.documentPicked();
    this.invalidateCache();
    this.flushEvents();
    this.scheduleFrame();
  }
  renameDocument(name: string): void {
    this.read((e) => e.rename_document(name), undefined);
    this.flushEvents();
  }
  getDocumentName(): string {
    return this.read((e) => e.get_document_name(), '');
  }
  getDocumentId(): IdText {
    return this.read((e) => e.get_document_id(), '');
  }

  /**
   * Opens document file bytes handed over from outside (a host file, a cloud copy): the document counts as
   * saved and autosaved at its revision. Answers the revision, 0 without engine. The engine's error (a
   * damaged or foreign file) propagates and leaves the open document as it was.
   */
  loadTavroBytes(bytes: BytesIn, options: { documentName?: string } = {}): number {
    return this.replaceDocument((engine) => {
      engine.open_tavro(bytes);
      if (options.documentName !== undefined && options.documentName !== engine.get_document_name())
        engine.rename_document(options.documentName);
    });
  }

  /** Replaces the document with an empty one that counts as saved (a cloud file that has no content yet). */
  resetBlankDocument(name: string): number {
    return this.replaceDocument((engine) => engine.new_document(name));
  }

  private replaceDocument(replace: (engine: TavroEngine) => void): number {
    const engine = this.engine;
    if (!engine) return 0;
    replace(engine);
    this.fileHandle = null;
    this.mixIdEntropy();
    this.autosave?.documentLoaded();
    this.invalidateCache();
    this.flushEvents();
    this.scheduleFrame();
    return this.getDocumentRevision();
  }

  private mixIdEntropy(): void {
    const [a, b] = idEntropy();
    this.engine?.mix_id_entropy(a, b);
  }

  /** The whole document as a file (compressed unless asked otherwise); empty without engine. */
  exportTavroBytes(compress = true): Uint8Array {
    return this.read((e) => e.save_tavro(compress), new Uint8Array(0));
  }
  /** The document was saved to a file at `revision`. */
  markSavedRevision(revision: number): void {
    if (!this.engine) return;
    this.engine.mark_saved(BigInt(revision));
    this.lastSaveAtMs = Date.now();
    this.emitDiagnostics(this.pendingFrame === null);
  }
  /**
   * Saves the document as a .tavro file: into the file it came from or was last saved to, unless a location
   * is asked for (Save As) or there is none; then into a file the save picker gives, or as a download where
   * the platform has no picker. The saved revision counts as saved. A dismissed picker or a failed write
   * rejects with the platform's error and leaves the document unsaved.
   */
  async saveDocument(options: { askLocation?: boolean } = {}): Promise<SaveTarget> {
    const engine = this.engine;
    if (!engine || !this.packager) throw new Error('The editor is not ready. Please try again.');
    const revision = this.getDocumentRevision();
    const documentId = engine.get_document_id();
    const fileName = tavroFileName(engine.get_document_name());
    const packaged = await this.packager.package(engine.extract_raw_snapshot(), true, revision);
    const target = await writeDocumentFile(
      packaged.bytes,
      fileName,
      this.fileHandle,
      options.askLocation ?? false,
    );
    if (this.engine !== engine) return target;
    if (target.kind === 'file') this.fileHandle = target.handle;
    this.markSavedRevision(revision);
    this.tabs?.postSaved(documentId, revision);
    this.flushEvents();
    return target;
  }

  /** The file Save writes without asking: a desktop file the document was opened from, say. */
  setDocumentFile(handle: DocumentFileHandle | null): void {
    this.fileHandle = handle;
  }

  /**
   * Asks for a .tavro file and opens it in place of the document; answers false when nothing was chosen.
   * The document keeps the name stored in the file and counts as unsaved locally, so the next autosave
   * round keeps a copy. A file the engine refuses rejects with its message and changes nothing.
   */
  async openDocument(): Promise<boolean> {
    const picked = await pickDocumentFile();
    const engine = this.engine;
    if (!picked || !engine) return false;
    engine.open_tavro(picked.bytes);
    this.fileHandle = picked.handle;
    this.mixIdEntropy();
    this.autosave?.documentPicked();
    this.invalidateCache();
    this.flushEvents();
    this.scheduleFrame();
    return true;
  }

  getDocumentRevision(): number {
    const engine = this.engine;
    if (!engine) return 0;
    const metrics = engine.get_metrics();
    try {
      return Number(metrics.document_revision);
    } finally {
      metrics.free();
    }
  }

  // ------------------------------------------------------------ images of the page

  /** The canvas the engine draws on (null before init and after dispose). */
  getCanvas(): HTMLCanvasElement | null {
    return this.canvas;
  }
  /** The selected nodes of the active page, in page order. */
  getSelectedNodeIds(): IdText[] {
    return this.getPageNodeBounds()
      .filter((node) => node.selected)
      .map((node) => node.id);
  }
  /**
   * Draws the world box alone into the canvas, fitted and centred, with show and hide lists of comma-separated
   * ids (empty: no filter); false when nothing was drawn. The next frame draws the normal view again.
   */
  renderCleanRegionFrame(...region: Parameters<TavroEngine['render_clean_region_frame']>): boolean {
    return this.read((e) => e.render_clean_region_frame(...region), false);
  }
  /** Draws the normal view at once (after a clean frame). */
  forceRender(): void {
    this.read((e) => e.force_render(), undefined);
  }
  /** The selection (or with nothing selected the page's visible top-level nodes) as an image. */
  exportSelectedRaster(format: RasterFormat, scale: number): Promise<RasterExport> {
    return exportSelectedRaster(this, format, scale);
  }
  /** The selection as a one-page PDF holding its JPEG image. */
  exportSelectedPdf(scale: number): Promise<{ bytes: Uint8Array; warnings: string[] }> {
    return exportSelectedPdf(this, scale);
  }

  // ------------------------------------------------------------ persistence

  /** The start-up check: the local recovery copy, if there is one; autosave waits for the user's decision. */
  async checkRecovery(): Promise<RecoveryOffer | null> {
    if (!this.autosave || !this.engine) return null;
    return this.autosave.checkForRecovery();
  }
  /** Replaces the document with the recovery copy. Rejects with the reason; the copy is kept then. */
  async restoreRecovery(): Promise<void> {
    if (!this.autosave) throw new Error('The editor is not ready. Please try again.');
    await this.autosave.restore();
    if (this.disposed) return;
    this.fileHandle = null;
    this.mixIdEntropy();
    this.invalidateCache();
    this.flushEvents();
    this.scheduleFrame();
    this.emitDiagnostics(false);
  }
  /** Drops the recovery copy; autosave goes on with the open document. */
  async discardRecovery(): Promise<void> {
    await this.autosave?.discard();
  }
  /** Runs the autosave now. */
  runAutosave(): Promise<void> {
    return this.autosave?.run() ?? Promise.resolve();
  }
  setDisableLocalAutosave(disabled: boolean): void {
    this.localAutosaveDisabled = disabled;
    if (!disabled) this.autosave?.schedule();
  }
  /** Read-only: nothing may change; a tool that would change something gives way to Select. */
  setReadOnly(readOnly: boolean): void {
    this.readOnly = readOnly;
    if (readOnly && this.engine && !VIEWING_TOOLS.includes(this.engine.get_tool())) this.setTool(Tool.Select);
  }
  get isReadOnly(): boolean {
    return this.readOnly;
  }

  // ------------------------------------------------------------ svg

  /** Reads SVG text into selected layers (one undo step); throws the engine's refusal (nothing changes then). */
  importSvg(text: string): SvgImport {
    return JSON.parse(this.mutate((e) => e.import_svg(text), 'null')) as SvgImport;
  }
  /** The same with the drawing's top-left corner at the document point (a file dropped onto the canvas). */
  importSvgAt(text: string, x: number, y: number): SvgImport {
    return JSON.parse(this.mutate((e) => e.import_svg_at(text, x, y), 'null')) as SvgImport;
  }
  /** A layer of the active page as SVG text; throws the engine's refusal. */
  exportNodeSvg(id: string): SvgExport | null {
    return this.readJson((e) => e.export_node_svg(id), null);
  }
  /** The selection as SVG text; null without a selection (or an engine). */
  exportSelectedSvg(): SvgExport | null {
    try {
      return this.readJson((e) => e.export_selected_svg(), null);
    } catch (error) {
      if (errorText(error) === NOTHING_TO_EXPORT) return null;
      throw error;
    }
  }

  // ------------------------------------------------------------ images

  /**
   * Imports a PNG, JPEG or WebP as a new layer filled with it, its top-left corner at the document point; throws
   * the engine's refusal (nothing changes then).
   */
  importImageBytes(name: string, bytes: BytesIn, x: number, y: number): ImportedImage {
    return JSON.parse(this.mutate((e) => e.import_image_bytes(name, bytes, x, y), 'null')) as ImportedImage;
  }
  getAssets(): ImageAssetInfo[] {
    return this.readJson((e) => e.get_assets_json(), []);
  }
  getAssetBytes(assetId: number): Uint8Array {
    return this.read((e) => e.get_asset_bytes(assetId), new Uint8Array());
  }
  purgeUnusedAssets(): number {
    return this.mutate((e) => e.purge_unused_assets(), 0);
  }
  getMissingImageAssetIds(): number[] {
    return this.readJson((e) => e.get_missing_image_asset_ids_json(), []);
  }
  /** False when the document already holds the asset. */
  insertRemoteImageAsset(assetId: number, name: string, bytes: BytesIn): boolean {
    return this.mutate((e) => e.insert_remote_image_asset(assetId, name, bytes), false);
  }
  /**
   * Puts a new PNG, JPEG or WebP into the image fill at the index of the selected layers (their settings
   * stay); the asset id, 0 without an engine. Throws the engine's refusal (nothing changes then).
   */
  replaceSelectedImage(fillIndex: number, name: string, bytes: BytesIn): number {
    return this.mutate((e) => e.replace_selected_image(fillIndex, name, bytes), 0);
  }
  /** Sets the image fill at the index of the selected layers; the engine brings values into range. */
  updateSelectedFillImage(fillIndex: number, fill: ImageFillSettings): void {
    const [u0, v0, u1, v1] = fill.cropRect;
    const a = fill.adjustments;
    this.mutate(
      (e) =>
        e.update_selected_fill_image(
          fillIndex,
          fill.mode,
          fill.scale,
          fill.offsetX,
          fill.offsetY,
          fill.rotationDeg,
          u0,
          v0,
          u1,
          v1,
          a.exposure,
          a.contrast,
          a.saturation,
          a.brightness,
          fill.opacity,
          fill.blendMode,
          fill.visible,
        ),
      undefined,
    );
  }
  /** The first selected layer's image fills, bottom first; empty without one. */
  getSelectedImageFills(): ImageFillInfo[] {
    return this.readJson((e) => e.get_selected_image_fills_json(), []);
  }

  // ------------------------------------------------------------ text

  /**
   * Registers every face of a font file (source 0 bundled, 1 Google Fonts, 2 imported); an empty family keeps
   * the font's own name. Throws the engine's refusal; text shapes again with the new faces.
   */
  registerFontBytes(bytes: BytesIn, source: number, family = ''): void {
    this.mutate((e) => e.register_font_bytes(bytes, source, family), undefined);
  }
  getFontFamilies(): FontFamily[] {
    return this.readJson((e) => e.get_font_families_json(), []);
  }
  setSelectedTextFontFamily(family: string): void {
    this.mutate((e) => e.set_selected_text_font_family(family), undefined);
  }
  setSelectedTextFontWeight(weight: number): void {
    this.mutate((e) => e.set_selected_text_font_weight(weight), undefined);
  }
  /** 0 normal, 1 italic, 2 oblique. */
  setSelectedTextFontStyle(style: number): void {
    this.mutate((e) => e.set_selected_text_font_style(style), undefined);
  }
  setSelectedTextFontSize(size: number): void {
    this.mutate((e) => e.set_selected_text_font_size(size), undefined);
  }
  /** mode 0 auto, 1 pixels, 2 percent. */
  setSelectedTextLineHeight(mode: number, value: number): void {
    this.mutate((e) => e.set_selected_text_line_height(mode, value), undefined);
  }
  /** mode 0 pixels, 1 percent. */
  setSelectedTextLetterSpacing(mode: number, value: number): void {
    this.mutate((e) => e.set_selected_text_letter_spacing(mode, value), undefined);
  }
  setSelectedTextParagraphSpacing(value: number): void {
    this.mutate((e) => e.set_selected_text_paragraph_spacing(value), undefined);
  }
  setSelectedTextAlign(align: number): void {
    this.mutate((e) => e.set_selected_text_align(align), undefined);
  }
  setSelectedTextVerticalAlign(align: number): void {
    this.mutate((e) => e.set_selected_text_vertical_align(align), undefined);
  }
  setSelectedTextSizingMode(mode: number): void {
    this.mutate((e) => e.set_selected_text_sizing_mode(mode), undefined);
  }
  /** Sets underline and strikethrough; one left out keeps the selection's current value. */
  setSelectedTextDecoration(underline?: boolean, strikethrough?: boolean): void {
    const current =
      underline === undefined || strikethrough === undefined ? this.getSelectedTextProps() : null;
    this.mutate(
      (e) =>
        e.set_selected_text_decoration(
          underline ?? current?.underline ?? false,
          strikethrough ?? current?.strikethrough ?? false,
        ),
      undefined,
    );
  }
  /** Channels from 0 to 1. */
  setSelectedTextColor(r: number, g: number, b: number, a: number): void {
    this.mutate((e) => e.set_selected_text_color(r, g, b, a), undefined);
  }
  /** The text properties of the selection, or of the range being edited; null without a selected text node. */
  getSelectedTextProps(): SelectedTextProps {
    return this.readJson((e) => e.get_selected_text_props_json(), null);
  }
  isEditingText(): boolean {
    return this.read((e) => e.is_editing_text(), false);
  }
  setSelectedPolygonSides(sides: number): void {
    this.mutate((e) => e.set_selected_polygon_sides(sides), undefined);
  }
  setSelectedStarParams(points: number, innerRatio: number): void {
    this.mutate((e) => e.set_selected_star_params(points, innerRatio), undefined);
  }
  setSelectedLineArrows(start: number, end: number): void {
    this.mutate((e) => e.set_selected_line_arrows(start, end), undefined);
  }
  /** Per corner for rectangles and frames; polygons and stars take the first value. */
  setSelectedCornerRadii(topLeft: number, topRight: number, bottomRight: number, bottomLeft: number): void {
    this.mutate((e) => e.set_selected_corner_radii(topLeft, topRight, bottomRight, bottomLeft), undefined);
  }
  /** 0 non-zero, 1 even-odd. */
  setSelectedFillRule(rule: number): void {
    this.mutate((e) => e.set_selected_fill_rule(rule), undefined);
  }
  /** The primary stroke of the selected shapes; throws on non-finite values. */
  setSelectedStroke(stroke: StrokeSettings): void {
    const s = stroke;
    this.mutate(
      (e) =>
        e.set_selected_stroke(
          s.enabled,
          s.r,
          s.g,
          s.b,
          s.alpha,
          s.width,
          s.align,
          s.cap,
          s.join,
          s.miterLimit,
          s.dashes,
          s.dashOffset,
        ),
      undefined,
    );
  }
  /** The selected shapes as vector paths; throws when none of them is a shape. */
  convertSelectedToVector(): void {
    this.mutate((e) => e.convert_selected_to_vector(), undefined);
  }
  /** Each selected layer's stroke as a filled path, which becomes the selection; throws when none has a stroke. */
  outlineSelectedStroke(): void {
    this.mutate((e) => e.outline_selected_stroke(), undefined);
  }
  /** Ends the Pen path; Enter passes false (open), a click on its first point closes it in the engine. */
  completePenPath(closed: boolean): void {
    this.mutate((e) => e.complete_pen_path(closed), undefined);
  }
  /** Two or more selected layers under a new boolean group: 0 union, 1 subtract, 2 intersect, 3 exclude. */
  booleanSelected(operation: number): boolean {
    return this.mutate((e) => e.boolean_selected(operation), false);
  }
  /** The selected boolean group as a path of its result. */
  flattenSelected(): boolean {
    return this.mutate((e) => e.flatten_selected(), false);
  }
  enterVectorEditMode(): boolean {
    return this.mutate((e) => e.enter_vector_edit_mode(), false);
  }
  exitVectorEditMode(): void {
    this.mutate((e) => e.exit_vector_edit_mode(), undefined);
  }
  isVectorEditing(): boolean {
    return this.read((e) => e.is_vector_editing(), false);
  }
  vectorSelectAllVertices(): boolean {
    return this.mutate((e) => e.vector_select_all_vertices(), false);
  }
  vectorDeleteSelectedVertices(): boolean {
    return this.mutate((e) => e.vector_delete_selected_vertices(), false);
  }
  vectorNudgeSelectedVertices(dx: number, dy: number): boolean {
    return this.mutate((e) => e.vector_nudge_selected_vertices(dx, dy), false);
  }
  vectorSetSelectedHandleType(type: number): boolean {
    return this.mutate((e) => e.vector_set_selected_handle_type(type), false);
  }
  getSelectedVectorProps(): SelectedVectorProps {
    return this.readJson((e) => e.get_selected_vector_props_json(), null);
  }
  /** Replaces the edited range, or inserts at the caret. */
  textInsert(text: string): void {
    this.mutate((e) => e.text_insert(text), undefined);
  }
  textBackspace(): void {
    this.mutate((e) => e.text_backspace(), undefined);
  }
  textDeleteForward(): void {
    this.mutate((e) => e.text_delete_forward(), undefined);
  }
  /** By one character: -1 back, +1 forward; `extend` keeps the other end of the range. */
  textMoveCaret(direction: number, extend: boolean): void {
    this.mutate((e) => e.text_move_caret(direction, extend), undefined);
  }
  /** By a word, a line, to the line's edge or the text's (see `CaretUnit`). */
  textMoveCaretBy(unit: number, direction: number, extend: boolean): void {
    this.mutate((e) => e.text_move_caret_by(unit, direction, extend), undefined);
  }
  textSelectAll(): void {
    this.mutate((e) => e.text_select_all(), undefined);
  }
  /** The selected text; empty without a range selection or an edited text. */
  textGetSelected(): string {
    return this.read((e) => e.text_get_selected(), '');
  }
  textCompositionStart(): void {
    this.mutate((e) => e.text_composition_start(), undefined);
  }
  textCompositionUpdate(text: string): void {
    this.mutate((e) => e.text_composition_update(text), undefined);
  }
  textCompositionEnd(text: string): void {
    this.mutate((e) => e.text_composition_end(text), undefined);
  }
  textCompositionCancel(): void {
    this.mutate((e) => e.text_composition_cancel(), undefined);
  }
  /** Ends editing; the typing since it began undoes as one step. */
  exitTextEditing(): void {
    this.mutate((e) => e.exit_text_editing(), undefined);
  }
  getTextEditingState(): TextEditingState {
    return this.readJson((e) => e.get_text_editing_state_json(), null);
  }

  // ------------------------------------------------------------ diagnostics and benchmarks

  getCapabilities(): Capabilities {
    const nav = typeof navigator === 'undefined' ? undefined : navigator;
    return {
      webgpu: nav !== undefined && 'gpu' in nav,
      webgl2: offersWebGl2(),
      indexedDb: typeof indexedDB !== 'undefined',
      worker: typeof Worker !== 'undefined',
      webLocks: nav !== undefined && 'locks' in nav,
      broadcastChannel: typeof BroadcastChannel !== 'undefined',
      clipboardApi: nav?.clipboard !== undefined,
      fileSystemAccess: typeof window !== 'undefined' && 'showSaveFilePicker' in window,
      secureContext: typeof window !== 'undefined' && window.isSecureContext,
      devicePixelRatio: (typeof window !== 'undefined' && window.devicePixelRatio) || 1,
      hardwareConcurrency: nav?.hardwareConcurrency || 1,
      userAgent: nav?.userAgent ?? '',
    };
  }
  /** The engine's main operations timed on a scratch document. */
  runWasmCpuBenchmark(count: number): Record<string, unknown> | null {
    return this.readJson((e) => e.run_wasm_cpu_benchmark(count), null);
  }
  /** Replaces the active page with a generated scene; the milliseconds it took. */
  generateBenchmark(scenario: number, count: number, seed = 42): number {
    const ms = this.mutate((e) => e.generate_benchmark(scenario, count, seed), 0);
    this.lastGenerationMs = ms;
    return ms;
  }
  /** Animates the generated scene every frame until stopped. */
  startStressBenchmark(scenario: number): void {
    this.stress = { scenario, tick: 0 };
    this.scheduleFrame();
  }
  stopStressBenchmark(): void {
    this.stress = null;
    this.flushEvents();
  }
  clearDocument(): void {
    this.mutate((e) => e.clear_document(), undefined);
  }
}
