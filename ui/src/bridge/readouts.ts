// Shapes of the engine's JSON read-outs that the UI reads through the bridge.
import type { IdText } from '../engine/engineApi';

export interface PageInfo {
  id: IdText;
  name: string;
  active: boolean;
  nodeCount: number;
}

export interface CustomGuide {
  id: IdText;
  /** 0 vertical line at x, 1 horizontal line at y. */
  axis: number;
  position: number;
}

/** A top-level frame's title, placed in canvas pixels above the frame. */
export interface FrameTitle {
  id: IdText;
  name: string;
  x: number;
  y: number;
  width: number;
  selected: boolean;
}

/** One row of the layer tree. */
export interface LayerRow {
  id: IdText;
  name: string;
  /** The node kind's number (0 root, 1 rectangle, 2 ellipse, 3 group, 4 frame, 5 text ... 11 instance). */
  kind: number;
  depth: number;
  /** How many children the node has (shown or not). */
  children: number;
  selected: boolean;
  visible: boolean;
  locked: boolean;
  isComponent: boolean;
  /** The parent's id; top-level rows name the page's root node. */
  parentId: IdText;
  /** Position among its siblings; the list shows higher indices first. */
  index: number;
}

/** A window of the layer tree: the rows asked for and where the selection is. */
export interface LayerView {
  total: number;
  selectedIndex: number | null;
  rows: LayerRow[];
}

/** Which containers the layer view shows opened: the listed ones collapsed, or only the listed ones expanded. */
export type LayerViewFilter = { collapsed: IdText[] } | { expanded: IdText[] };

/** The selection's properties (null when nothing is selected); fields as the engine writes them. */
export type SelectedNodeProps = Record<string, unknown> | null;

/** A node's world box, as `get_page_node_bounds_json` lists them. */
export interface NodeBounds {
  id: IdText;
  depth: number;
  visible: boolean;
  selected: boolean;
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** The distance read-out while a modifier is held over the canvas (shape as the engine writes it). */
export type Measurements = Record<string, unknown> | null;

/** What the platform offers the editor. */
export interface Capabilities {
  webgpu: boolean;
  webgl2: boolean;
  indexedDb: boolean;
  worker: boolean;
  webLocks: boolean;
  broadcastChannel: boolean;
  clipboardApi: boolean;
  fileSystemAccess: boolean;
  secureContext: boolean;
  devicePixelRatio: number;
  hardwareConcurrency: number;
  userAgent: string;
}

/** A registered font family (`get_font_families_json`). */
export interface FontFamily {
  family: string;
  /** 0 bundled with the editor, 1 Google Fonts, 2 imported from the machine. */
  source: number;
  weights: number[];
  styles: string[];
  isVariable: boolean;
  axes: { tag: string; name: string; min: number; default: number; max: number }[];
}

/** The text properties of the selection, or of the range being edited; null without a selected text node. */
export type SelectedTextProps = {
  family: string;
  weight: number;
  /** 0 normal, 1 italic, 2 oblique. */
  style: number;
  fontSize: number;
  /** 0 auto, 1 pixels, 2 percent. */
  lineHeightMode: number;
  lineHeightValue: number;
  /** 0 pixels, 1 percent. */
  letterSpacingMode: number;
  letterSpacingValue: number;
  paragraphSpacing: number;
  align: number;
  verticalAlign: number;
  sizingMode: number;
  underline: boolean;
  strikethrough: boolean;
  overflows: boolean;
  /** Families the text names that no registered font has. */
  missingFonts: string[];
  isEditing: boolean;
  hasRangeSelection: boolean;
  color: { r: number; g: number; b: number; a: number };
  mixed: { family: boolean; weight: boolean; fontSize: boolean; align: boolean };
} | null;

/** The stroke, corners and vector state of the selected shape; null without a selected shape. */
/** What an SVG import made: the number of layers created and what the drawing held that was left out. */
export type SvgImport = { importedNodes: number; unsupported: string[] };

/** What an image import made: the asset (new or the identical one already stored) and its pixel size. */
export type ImportedImage = { assetId: number; width: number; height: number; deduplicated: boolean };

/** One stored image asset. */
export type ImageAssetInfo = {
  id: number;
  name: string;
  format: 'png' | 'jpeg' | 'webp';
  width: number;
  height: number;
  byteLen: number;
};

export type ImageAdjustments = { exposure: number; contrast: number; saturation: number; brightness: number };

/** How an image fill shows its asset; crop edges and adjustments as the engine keeps them. */
export type ImageFillPaint = {
  assetId: number;
  /** 0 fill, 1 fit, 2 crop, 3 tile. */
  mode: number;
  scale: number;
  offsetX: number;
  offsetY: number;
  rotationDeg: number;
  /** u0, v0, u1, v1, each 0 to 1. */
  cropRect: [number, number, number, number];
  /** Each -1 to 1. */
  adjustments: ImageAdjustments;
};

/** One image fill of the first selected layer (`get_selected_image_fills_json`). */
export type ImageFillInfo = {
  /** Its place in the layer's fills, bottom first. */
  index: number;
  visible: boolean;
  opacity: number;
  blendMode: number;
  kind: 'image';
  image: ImageFillPaint;
  /** The asset it shows; null while the document lacks it. */
  asset: Omit<ImageAssetInfo, 'id'> | null;
};

/** An image fill's settings as the design panel sets them (the asset stays). */
export type ImageFillSettings = Omit<ImageFillPaint, 'assetId'> &
  Pick<ImageFillInfo, 'visible' | 'opacity' | 'blendMode'>;

/** A primary stroke as the design panel sets it: channels 0 to 1; align, cap and join by index. */
export type StrokeSettings = {
  enabled: boolean;
  r: number;
  g: number;
  b: number;
  alpha: number;
  width: number;
  /** 0 center, 1 inside, 2 outside. */
  align: number;
  /** 0 butt, 1 round, 2 square. */
  cap: number;
  /** 0 miter, 1 round, 2 bevel. */
  join: number;
  miterLimit: number;
  /** Dash lengths separated by commas or spaces; empty for a solid line. */
  dashes: string;
  dashOffset: number;
};

export type SelectedVectorProps = {
  strokeEnabled: boolean;
  /** 0 to 255. */
  strokeR: number;
  strokeG: number;
  strokeB: number;
  strokeAlpha: number;
  strokeWidth: number;
  strokeAlign: number;
  strokeCap: number;
  strokeJoin: number;
  miterLimit: number;
  /** The dash lengths, comma-separated. */
  dashPattern: string;
  dashOffset: number;
  cornerTL: number;
  cornerTR: number;
  cornerBR: number;
  cornerBL: number;
  /** 0 non-zero, 1 even-odd. */
  fillRule: number;
  polySides: number | null;
  starPoints: number | null;
  starInner: number | null;
  startArrow: number | null;
  endArrow: number | null;
  boolOp: number | null;
  isVector: boolean;
  isEditingVector: boolean;
  selectedVertexCount: number;
  /** The first selected point's type: 0 corner, 1 smooth, 2 symmetric, 3 asymmetric. */
  selectedHandleType: number | null;
} | null;

/** The text being edited (null when none): its node, the selected byte range and the caret's box. */
export type TextEditingState = {
  node: IdText;
  anchor: number;
  focus: number;
  composing: boolean;
  /** The caret's top and height in canvas CSS pixels. */
  caret: { x: number; y: number; height: number };
} | null;
