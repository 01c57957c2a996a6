// The engine's JavaScript surface as the WebAssembly build binds it today
// (engine/wasm/src/bindings.cpp over engine/api's TavroEngine). Only the
// engine client in this folder holds an engine; the rest of the UI reads
// through it.
//
// Conventions of the binding: 64-bit integers (node handles, revisions)
// arrive and leave as BigInt; byte content leaves as a new Uint8Array and
// enters as a Uint8Array or an array of numbers; methods that fail throw an
// Error whose message is the engine's own text. A freed engine, or a call
// made while another call on the same engine runs, throws too.
//
// ENGINE_METHODS below is checked against the built module in both
// directions (engine/wasm/tests/ui-surface.test.mjs): a method bound in C++
// and not declared here, or declared here and not bound, fails that test.

/** A live node's run-time handle (slot and generation); never stored. */
export type NodeId = bigint;
/** A 128-bit id (node, page, guide...) written in decimal digits. */
export type IdText = string;
/** A string holding JSON: the engine's read-outs. */
export type JsonText = string;
/** Byte content handed to the engine: copied in. */
export type BytesIn = Uint8Array | readonly number[];

/** The bits `drain_events` returns; several may be set at once. */
export const EngineChange = {
  DocumentChanged: 1,
  PagesChanged: 2,
  LayersChanged: 4,
  SelectionChanged: 8,
  /** The edit history changed (commit, undo, redo). */
  HistoryChanged: 16,
} as const;

/** One engine instance: a document, its history, its camera and renderer. */
export interface TavroEngine {
  // Lifetime, rendering and view
  /** Releases the instance; later calls throw "TavroEngine has been freed". */
  free(): void;
  dispose(): void;
  is_disposed(): boolean;
  backend_name(): string;
  resize(width: number, height: number, devicePixelRatio: number): void;
  /** Makes the renderer again for the same canvas after a device loss. */
  reinitialize_renderer(): Promise<void>;
  render_if_needed(): boolean;
  force_render(): void;
  render_clean_region_frame(
    minX: number,
    minY: number,
    maxX: number,
    maxY: number,
    showIds: string,
    hideIds: string,
  ): boolean;
  render_clean_thumbnail_frame(): boolean;
  set_editor_view_options(
    showGrid: boolean,
    gridSpacing: number,
    snapToGrid: boolean,
    snapToObjects: boolean,
    showGuides: boolean,
  ): void;
  pan(dx: number, dy: number): void;
  zoom_at(factor: number, screenX: number, screenY: number): void;
  set_zoom(zoom: number): void;
  zoom_to_fit(): void;
  zoom_to_selection(): void;
  zoom_to_100(): void;
  reset_camera(): void;
  on_wheel(dx: number, dy: number, screenX: number, screenY: number, zoomModifier: boolean): void;

  // Input and tools (canvas CSS pixels)
  on_pointer_down(
    x: number,
    y: number,
    button: number,
    spaceHeld: boolean,
    shift: boolean,
    alt: boolean,
  ): void;
  on_pointer_move(x: number, y: number, shift: boolean, alt: boolean): void;
  on_pointer_up(): void;
  on_double_click(x: number, y: number): void;
  cancel_interaction(): boolean;
  is_dragging(): boolean;
  tick_edge_pan(x: number, y: number, seconds: number, shift: boolean, alt: boolean): boolean;
  set_tool(tool: number): void;
  get_tool(): number;
  hit_test_instance_layer_name(x: number, y: number): string;
  get_selection_measurements_json(x: number, y: number): JsonText;

  // Document, pages and guides
  new_document(name: string): void;
  clear_document(): void;
  rename_document(name: string): void;
  /** Stirs two random unsigned 32-bit words into the id generator (after every open and new document). */
  mix_id_entropy(a: number, b: number): void;
  get_document_id(): IdText;
  get_document_name(): string;
  get_pages_json(): JsonText;
  create_page(name: string): IdText;
  set_active_page(pageId: IdText): void;
  delete_page(pageId: IdText): void;
  duplicate_page(pageId: IdText): IdText;
  rename_page(pageId: IdText, name: string): void;
  add_custom_guide(axis: number, position: number): IdText;
  move_custom_guide(guideId: IdText, position: number): void;
  remove_custom_guide(guideId: IdText): void;
  get_custom_guides_json(): JsonText;
  get_frame_titles_json(): JsonText;
  get_page_node_bounds_json(): JsonText;

  // Layers, selection and structure
  get_layer_range_json(firstRow: number, rowCount: number): JsonText;
  get_layer_view_json(firstRow: number, rowCount: number, filterJson: JsonText): JsonText;
  search_layers_json(query: string, limit: number): JsonText;
  select_node_by_id(id: IdText, additive: boolean): void;
  select_all(): void;
  clear_selection(): void;
  get_selected_node_props_json(): JsonText;
  /** index -1 appends as the last child. */
  reparent_node_by_id(nodeId: IdText, newParentId: IdText, index: number): void;
  remove_node(node: NodeId): void;
  rename_node(id: IdText, name: string): void;
  set_node_visible(id: IdText, visible: boolean): void;
  set_node_locked(id: IdText, locked: boolean): void;
  create_rectangle(
    x: number,
    y: number,
    width: number,
    height: number,
    r: number,
    g: number,
    b: number,
    a: number,
  ): NodeId;
  create_ellipse(
    x: number,
    y: number,
    width: number,
    height: number,
    r: number,
    g: number,
    b: number,
    a: number,
  ): NodeId;

  // Geometry and simple properties
  set_node_position(node: NodeId, x: number, y: number): void;
  set_node_position_by_id(id: IdText, x: number, y: number): void;
  set_node_size_by_id(id: IdText, width: number, height: number): void;
  set_node_rotation_by_id(id: IdText, degrees: number): void;
  set_node_opacity_by_id(id: IdText, opacity: number): void;
  set_node_fill_by_id(id: IdText, r: number, g: number, b: number, a: number): void;
  set_frame_clip_by_id(id: IdText, clip: boolean): void;

  // Selection commands and clipboard
  delete_selected(): void;
  duplicate_selected(): void;
  group_selected(): void;
  ungroup_selected(): void;
  frame_selection(): void;
  align_selected(alignment: number): void;
  bring_selected_to_front(): void;
  send_selected_to_back(): void;
  nudge_selected(dx: number, dy: number): void;
  /** The clipboard bytes of the selection (empty when nothing is selected). */
  copy_selection(): Uint8Array;
  cut_selection(): Uint8Array;
  /** Pastes the bytes, or the engine's own clipboard when none are given. */
  paste_clipboard(bytes?: BytesIn | null): void;

  // SVG
  /** Reads SVG text into layers at the top of the active page: {importedNodes, unsupported}; throws the refusal. */
  import_svg(svgText: string): JsonText;
  /** The same with the drawing's top-left corner at the document point (a dropped file). */
  import_svg_at(svgText: string, x: number, y: number): JsonText;
  /** {svg, warnings} for a node of the active page; throws "invalid stable id: …" or "node not found on active page". */
  export_node_svg(id: string): JsonText;
  /** {svg, warnings} for the selection; throws "Nothing to export" without one. */
  export_selected_svg(): JsonText;

  // Images (asset ids are whole numbers below 2^53)
  /**
   * Checks, decodes and stores a PNG, JPEG or WebP and adds a layer filled with it, its top-left corner at the
   * document point: {assetId, width, height, deduplicated}. Throws the refusal and changes nothing.
   */
  import_image_bytes(name: string, bytes: BytesIn, x: number, y: number): JsonText;
  /** [{id, name, format, width, height, byteLen}]. */
  get_assets_json(): JsonText;
  /** Empty for an asset the document lacks. */
  get_asset_bytes(assetId: number): Uint8Array;
  /** Removes the assets no image fill refers to; returns how many went. */
  purge_unused_assets(): number;
  /** Asset ids image fills refer to that the document lacks. */
  get_missing_image_asset_ids_json(): JsonText;
  /** Stores bytes fetched elsewhere under a missing asset's id (false: already held); throws the refusal. */
  insert_remote_image_asset(assetId: number, name: string, bytes: BytesIn): boolean;
  /**
   * Puts new image bytes into the image fill at the index of the selected layers that have one there (the
   * fills keep their settings); returns the asset id. Throws the import's refusals, or when no selected layer
   * has an image fill at the index, and changes nothing.
   */
  replace_selected_image(fillIndex: number, name: string, bytes: BytesIn): number;
  /**
   * The image fill at the index of the selected layers that have one there: mode 0 fill, 1 fit, 2 crop,
   * 3 tile; scale 0.05 to 20; rotation in degrees; crop edges 0 to 1; adjustments -1 to 1; opacity 0 to 1;
   * blend mode 0 to 11. Values out of range are clamped; throws on non-finite values.
   */
  update_selected_fill_image(
    fillIndex: number,
    mode: number,
    scale: number,
    offsetX: number,
    offsetY: number,
    rotationDeg: number,
    cropU0: number,
    cropV0: number,
    cropU1: number,
    cropV1: number,
    exposure: number,
    contrast: number,
    saturation: number,
    brightness: number,
    opacity: number,
    blendMode: number,
    visible: boolean,
  ): void;
  /** The first selected layer's image fills with their assets (see ImageFillInfo); "[]" without one. */
  get_selected_image_fills_json(): JsonText;

  // Text (sizes and positions in canvas CSS pixels unless said otherwise)
  /**
   * Registers every face of a font file (source 0 Bundled, 1 GoogleFonts, 2 LocalImport); `family` names the
   * family instead of the font's own name when not empty. Throws the refusal text; text nodes shape again
   * with the new faces and the canvas draws again.
   */
  register_font_bytes(bytes: BytesIn, source: number, family: string): void;
  /** The registered families: [{family, source, weights[], styles[], isVariable, axes[]}]. */
  get_font_families_json(): JsonText;
  /**
   * The selection's text properties: each call is one undo step, applied to the range being edited, else
   * to every selected text node as a whole. Invalid values throw their texts and change nothing.
   */
  set_selected_text_font_family(family: string): void;
  set_selected_text_font_weight(weight: number): void;
  /** 0 normal, 1 italic, 2 oblique. */
  set_selected_text_font_style(style: number): void;
  set_selected_text_font_size(size: number): void;
  /** mode 0 auto, 1 pixels, 2 percent of the font size. */
  set_selected_text_line_height(mode: number, value: number): void;
  /** mode 0 pixels, 1 percent of the font size. */
  set_selected_text_letter_spacing(mode: number, value: number): void;
  set_selected_text_paragraph_spacing(value: number): void;
  set_selected_text_align(align: number): void;
  set_selected_text_vertical_align(align: number): void;
  set_selected_text_sizing_mode(mode: number): void;
  set_selected_text_decoration(underline: boolean, strikethrough: boolean): void;
  /** Channels from 0 to 1. */
  set_selected_text_color(r: number, g: number, b: number, a: number): void;
  /**
   * "null" without a selected text node, else {family, weight, style, fontSize, lineHeightMode,
   * lineHeightValue, letterSpacingMode, letterSpacingValue, paragraphSpacing, align, verticalAlign,
   * sizingMode, underline, strikethrough, overflows, missingFonts[], isEditing, hasRangeSelection,
   * color{r,g,b,a}, mixed{family,weight,fontSize,align}}.
   */
  get_selected_text_props_json(): JsonText;
  /** Polygon sides 3 to 256, star points 3 to 256 (inner ratio clamped to 0.05..0.95), arrowheads 0 to 4; throw. */
  set_selected_polygon_sides(sides: number): void;
  set_selected_star_params(points: number, innerRatio: number): void;
  set_selected_line_arrows(start: number, end: number): void;
  /** Rectangles and frames per corner; polygons and stars take the first value. Negative or NaN counts as 0. */
  set_selected_corner_radii(topLeft: number, topRight: number, bottomRight: number, bottomLeft: number): void;
  /** 0 non-zero, 1 even-odd, on vectors and boolean groups. */
  set_selected_fill_rule(rule: number): void;
  /**
   * The primary stroke: channels and alpha 0 to 1; align 0 center, 1 inside, 2 outside; cap 0 butt, 1 round,
   * 2 square; join 0 miter, 1 round, 2 bevel; dash lengths as text ("4, 2"). Throws on non-finite values.
   */
  set_selected_stroke(
    enabled: boolean,
    r: number,
    g: number,
    b: number,
    alpha: number,
    width: number,
    align: number,
    cap: number,
    join: number,
    miterLimit: number,
    dashes: string,
    dashOffset: number,
  ): void;
  /** The selected shapes as vector paths; throws when none is a shape. */
  convert_selected_to_vector(): void;
  /** Each selected layer's stroke as a filled path (the new selection); throws when none has a stroke. */
  outline_selected_stroke(): void;
  /** Ends the Pen path (two points or more make a Vector node), closed with a filled loop or open. */
  complete_pen_path(closed: boolean): void;
  /** Two or more selected nodes under a new boolean node (0 union, 1 subtract, 2 intersect, 3 exclude). */
  boolean_selected(operation: number): boolean;
  /** The selected boolean node replaced by a vector node of its result; throws the result's error. */
  flatten_selected(): boolean;
  enter_vector_edit_mode(): boolean;
  exit_vector_edit_mode(): void;
  is_vector_editing(): boolean;
  vector_select_all_vertices(): boolean;
  vector_delete_selected_vertices(): boolean;
  vector_nudge_selected_vertices(dx: number, dy: number): boolean;
  /** 0 corner (drops the handles), 1 smooth, 2 symmetric, 3 asymmetric. */
  vector_set_selected_handle_type(type: number): boolean;
  /** See SelectedVectorProps; "null" without a selected shape or frame. */
  get_selected_vector_props_json(): JsonText;
  /**
   * In-place editing: a click with the Text tool or a double click on a text node starts it; a press
   * elsewhere, cancel_interaction, a tool change, undo or redo end it. The calls below do nothing while no
   * text is being edited.
   */
  is_editing_text(): boolean;
  /** Replaces the selected range (or inserts at the caret). */
  text_insert(text: string): void;
  text_backspace(): void;
  text_delete_forward(): void;
  /** By one grapheme cluster: direction -1 back, +1 forward; `extend` keeps the anchor. */
  text_move_caret(direction: number, extend: boolean): void;
  /** By a larger unit (0 character, 1 word, 2 line, 3 line edge, 4 whole text); -1 back or up, +1 forward or down. */
  text_move_caret_by(unit: number, direction: number, extend: boolean): void;
  text_select_all(): void;
  /** The selected text, empty without a range selection. */
  text_get_selected(): string;
  /** An input method's composition: shown in place, replaced by each update, committed by end. */
  text_composition_start(): void;
  text_composition_update(text: string): void;
  text_composition_end(text: string): void;
  /** Takes the composition's text out again. */
  text_composition_cancel(): void;
  /** Ends editing; the typing becomes one "Edit Text" step. */
  exit_text_editing(): void;
  /** "null", or {node, anchor, focus, composing, caret: {x, y, height}} (the caret's top in canvas pixels). */
  get_text_editing_state_json(): JsonText;

  // History
  begin_transaction(label: string): void;
  commit_transaction(): void;
  cancel_transaction(): void;
  undo(): boolean;
  redo(): boolean;
  can_undo(): boolean;
  can_redo(): boolean;
  mark_saved(revision: bigint): void;
  mark_autosaved(revision: bigint): void;

  // Files
  save_tavro(compress: boolean): Uint8Array;
  open_tavro(bytes: BytesIn): void;
  extract_raw_snapshot(): Uint8Array;
  create_checkpoint(): Uint8Array;
  /** The recovery journal's records ("TJR1") since the last call. */
  drain_journal_bytes(): Uint8Array;
  /** Replaces the document with a checkpoint file and the journal records after it. */
  recover_document(checkpoint: BytesIn, journal: BytesIn): void;

  // Events
  /** The change bits since the last call (see EngineChange); 0 when none. */
  drain_events(): number;

  // Diagnostics
  /** A new record of the last frame's and the document's figures; free it after reading. */
  get_metrics(): FrameMetrics;
  get_layout_diagnostics_json(): string;
  get_design_system_diagnostics_json(): string;
  /**
   * Replaces the active page's content with a generated scene (0 Distributed,
   * 1 Dense, 2 NestedHierarchy, 3 Dynamic, 4 NavigationStress, 5
   * SelectionStress); the milliseconds spent.
   */
  generate_benchmark(scenario: number, count: number, seed: number): number;
  /** Advances the generated scene by one frame. */
  step_benchmark(scenario: number, tick: number): void;
  /** The engine's main operations timed on a scratch document (JSON). */
  run_wasm_cpu_benchmark(count: number): string;
}

/** The engine class: instances come only from `create`. */
export interface TavroEngineClass {
  /**
   * A new engine holding an empty document named "Untitled", drawing on the
   * canvas; without a canvas (null or undefined) the engine is headless.
   * Rejects with the renderer's creation error.
   */
  create(
    canvas: HTMLCanvasElement | OffscreenCanvas | null | undefined,
    width: number,
    height: number,
    devicePixelRatio: number,
  ): Promise<TavroEngine>;
  readonly prototype: TavroEngine;
}

/**
 * The frame-metrics record that `get_metrics` returns (the caller frees
 * it). 64-bit counters are BigInts; `gpu_time_ms` is NaN without GPU timing.
 */
export interface FrameMetrics {
  camera_x: number;
  camera_y: number;
  camera_zoom: number;
  total_nodes: number;
  total_document_nodes: number;
  visible_nodes: number;
  culled_nodes: number;
  rendered_instances: number;
  draw_calls: number;
  clip_rect_count: number;
  buffer_allocations: bigint;
  cpu_update_ms: number;
  frame_cpu_ms: number;
  spatial_query_ms: number;
  gpu_time_ms: number;
  gpu_timing_supported: boolean;
  needs_render: boolean;
  selected_count: number;
  hovered_id: bigint;
  page_count: number;
  undo_count: number;
  redo_count: number;
  history_memory_bytes: bigint;
  history_evictions: bigint;
  document_revision: bigint;
  saved_revision: bigint;
  autosaved_revision: bigint;
  has_unsaved_changes: boolean;
  serialize_ms: number;
  deserialize_ms: number;
  raw_file_bytes: bigint;
  compressed_file_bytes: bigint;
  wasm_memory_bytes: bigint;
  free(): void;
}

/** What the engine loader (tavro-engine.mjs) resolves to. */
export interface TavroEngineModule {
  TavroEngine: TavroEngineClass;
  FrameMetrics: new () => FrameMetrics;
  /** A version 1 document file around a raw document payload (persistence worker). */
  worker_package_tavro(payload: BytesIn, compress: number): Uint8Array;
}

/** Options of the engine loader. */
export interface TavroEngineLoadOptions {
  /** The module's bytes. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where to fetch the module, relative to the loader. */
  wasmUrl?: string;
}

// Every method of TavroEngine, by name. A record rather than a list so that
// the compiler checks both ways: a method declared above and missing here,
// or named here and not declared, is an error. The surface test reads the
// names between the markers from this file.
// engine-methods-begin
const methods: Record<keyof TavroEngine, true> = {
  free: true,
  dispose: true,
  is_disposed: true,
  backend_name: true,
  resize: true,
  reinitialize_renderer: true,
  render_if_needed: true,
  force_render: true,
  render_clean_region_frame: true,
  render_clean_thumbnail_frame: true,
  set_editor_view_options: true,
  pan: true,
  zoom_at: true,
  set_zoom: true,
  zoom_to_fit: true,
  zoom_to_selection: true,
  zoom_to_100: true,
  reset_camera: true,
  on_wheel: true,
  on_pointer_down: true,
  on_pointer_move: true,
  on_pointer_up: true,
  on_double_click: true,
  cancel_interaction: true,
  is_dragging: true,
  tick_edge_pan: true,
  set_tool: true,
  get_tool: true,
  hit_test_instance_layer_name: true,
  get_selection_measurements_json: true,
  new_document: true,
  clear_document: true,
  rename_document: true,
  mix_id_entropy: true,
  get_document_id: true,
  get_document_name: true,
  get_pages_json: true,
  create_page: true,
  set_active_page: true,
  delete_page: true,
  duplicate_page: true,
  rename_page: true,
  add_custom_guide: true,
  move_custom_guide: true,
  remove_custom_guide: true,
  get_custom_guides_json: true,
  get_frame_titles_json: true,
  get_page_node_bounds_json: true,
  get_layer_range_json: true,
  get_layer_view_json: true,
  search_layers_json: true,
  select_node_by_id: true,
  select_all: true,
  clear_selection: true,
  get_selected_node_props_json: true,
  reparent_node_by_id: true,
  remove_node: true,
  rename_node: true,
  set_node_visible: true,
  set_node_locked: true,
  create_rectangle: true,
  create_ellipse: true,
  set_node_position: true,
  set_node_position_by_id: true,
  set_node_size_by_id: true,
  set_node_rotation_by_id: true,
  set_node_opacity_by_id: true,
  set_node_fill_by_id: true,
  set_frame_clip_by_id: true,
  delete_selected: true,
  duplicate_selected: true,
  group_selected: true,
  ungroup_selected: true,
  frame_selection: true,
  align_selected: true,
  bring_selected_to_front: true,
  send_selected_to_back: true,
  nudge_selected: true,
  copy_selection: true,
  cut_selection: true,
  paste_clipboard: true,
  import_svg: true,
  import_svg_at: true,
  export_node_svg: true,
  export_selected_svg: true,
  import_image_bytes: true,
  get_assets_json: true,
  get_asset_bytes: true,
  purge_unused_assets: true,
  get_missing_image_asset_ids_json: true,
  insert_remote_image_asset: true,
  replace_selected_image: true,
  update_selected_fill_image: true,
  get_selected_image_fills_json: true,
  register_font_bytes: true,
  get_font_families_json: true,
  set_selected_text_font_family: true,
  set_selected_text_font_weight: true,
  set_selected_text_font_style: true,
  set_selected_text_font_size: true,
  set_selected_text_line_height: true,
  set_selected_text_letter_spacing: true,
  set_selected_text_paragraph_spacing: true,
  set_selected_text_align: true,
  set_selected_text_vertical_align: true,
  set_selected_text_sizing_mode: true,
  set_selected_text_decoration: true,
  set_selected_text_color: true,
  get_selected_text_props_json: true,
  set_selected_polygon_sides: true,
  set_selected_star_params: true,
  set_selected_line_arrows: true,
  set_selected_corner_radii: true,
  set_selected_fill_rule: true,
  set_selected_stroke: true,
  convert_selected_to_vector: true,
  outline_selected_stroke: true,
  complete_pen_path: true,
  boolean_selected: true,
  flatten_selected: true,
  enter_vector_edit_mode: true,
  exit_vector_edit_mode: true,
  is_vector_editing: true,
  vector_select_all_vertices: true,
  vector_delete_selected_vertices: true,
  vector_nudge_selected_vertices: true,
  vector_set_selected_handle_type: true,
  get_selected_vector_props_json: true,
  is_editing_text: true,
  text_insert: true,
  text_backspace: true,
  text_delete_forward: true,
  text_move_caret: true,
  text_move_caret_by: true,
  text_select_all: true,
  text_get_selected: true,
  text_composition_start: true,
  text_composition_update: true,
  text_composition_end: true,
  text_composition_cancel: true,
  exit_text_editing: true,
  get_text_editing_state_json: true,
  begin_transaction: true,
  commit_transaction: true,
  cancel_transaction: true,
  undo: true,
  redo: true,
  can_undo: true,
  can_redo: true,
  mark_saved: true,
  mark_autosaved: true,
  save_tavro: true,
  open_tavro: true,
  extract_raw_snapshot: true,
  create_checkpoint: true,
  drain_journal_bytes: true,
  recover_document: true,
  drain_events: true,
  get_metrics: true,
  get_layout_diagnostics_json: true,
  get_design_system_diagnostics_json: true,
  generate_benchmark: true,
  step_benchmark: true,
  run_wasm_cpu_benchmark: true,
};
// engine-methods-end

export type EngineMethod = keyof TavroEngine;
export const ENGINE_METHODS = Object.keys(methods) as readonly EngineMethod[];
