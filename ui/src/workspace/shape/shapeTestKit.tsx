// Test helpers for the shape sections: a read-out, a bridge whose setters
// behave like the engine's for what the sections show, and mounting.
import { render } from '@testing-library/react';
import { vi } from 'vitest';
import type {
  ImageFillInfo,
  ImageFillSettings,
  SelectedVectorProps,
  StrokeSettings,
} from '../../bridge/readouts';
import { ShapeSections } from './ShapeSections';

export type ReadOut = NonNullable<SelectedVectorProps>;

export const readOut = (over: Partial<ReadOut> = {}): ReadOut => ({
  strokeEnabled: false,
  strokeR: 0,
  strokeG: 0,
  strokeB: 0,
  strokeAlpha: 1,
  strokeWidth: 1,
  strokeAlign: 0,
  strokeCap: 0,
  strokeJoin: 0,
  miterLimit: 4,
  dashPattern: '',
  dashOffset: 0,
  cornerTL: 0,
  cornerTR: 0,
  cornerBR: 0,
  cornerBL: 0,
  fillRule: 0,
  polySides: null,
  starPoints: null,
  starInner: null,
  startArrow: null,
  endArrow: null,
  boolOp: null,
  isVector: false,
  isEditingVector: false,
  selectedVertexCount: 0,
  selectedHandleType: null,
  ...over,
});

/** An image fill as the engine reads it out: a 40 × 30 PNG shown in Fill mode. */
export const imageFill = (over: Partial<ImageFillInfo> = {}): ImageFillInfo => ({
  index: 0,
  visible: true,
  opacity: 1,
  blendMode: 0,
  kind: 'image',
  image: {
    assetId: 7,
    mode: 0,
    scale: 1,
    offsetX: 0,
    offsetY: 0,
    rotationDeg: 0,
    cropRect: [0, 0, 1, 1],
    adjustments: { exposure: 0, contrast: 0, saturation: 0, brightness: 0 },
  },
  asset: { name: 'photo.png', format: 'png', width: 40, height: 30, byteLen: 4 },
  ...over,
});

/**
 * A bridge whose read-outs are `read` and `images`; the polygon, star, stroke and image-fill setters change them
 * as the engine would.
 */
export function fakeBridge(current: ReadOut, images: ImageFillInfo[] = []) {
  const bridge = {
    read: current as SelectedVectorProps,
    images,
    getSelectedVectorProps: vi.fn(() => bridge.read),
    getSelectedImageFills: vi.fn(() => bridge.images),
    getAssetBytes: vi.fn(() => new Uint8Array([137, 80, 78, 71])),
    updateSelectedFillImage: vi.fn((index: number, s: ImageFillSettings) => {
      bridge.images = bridge.images.map((f) => {
        if (f.index !== index) return f;
        const { opacity, blendMode, visible, ...paint } = s;
        return { ...f, opacity, blendMode, visible, image: { ...f.image, ...paint } };
      });
    }),
    replaceSelectedImage: vi.fn((index: number, name: string) => {
      const assetId = 100 + bridge.replaceSelectedImage.mock.calls.length;
      bridge.images = bridge.images.map((f) =>
        f.index === index ? { ...f, image: { ...f.image, assetId }, asset: { ...f.asset!, name } } : f,
      );
      return assetId;
    }),
    booleanSelected: vi.fn(() => true),
    flattenSelected: vi.fn(() => true),
    enterVectorEditMode: vi.fn(() => {
      bridge.read = { ...bridge.read!, isEditingVector: true };
      return true;
    }),
    exitVectorEditMode: vi.fn(),
    vectorSetSelectedHandleType: vi.fn(() => true),
    setSelectedPolygonSides: vi.fn((sides: number) => {
      bridge.read = { ...bridge.read!, polySides: sides };
    }),
    setSelectedStarParams: vi.fn((points: number, inner: number) => {
      bridge.read = { ...bridge.read!, starPoints: points, starInner: Math.min(0.95, Math.max(0.05, inner)) };
    }),
    setSelectedLineArrows: vi.fn(),
    setSelectedCornerRadii: vi.fn(),
    setSelectedFillRule: vi.fn(),
    setSelectedStroke: vi.fn((s: StrokeSettings) => {
      bridge.read = {
        ...bridge.read!,
        strokeEnabled: s.enabled,
        strokeR: Math.round(s.r * 255),
        strokeG: Math.round(s.g * 255),
        strokeB: Math.round(s.b * 255),
        strokeAlpha: s.alpha,
        strokeWidth: s.width,
        strokeAlign: s.align,
        strokeCap: s.cap,
        strokeJoin: s.join,
        miterLimit: s.miterLimit,
        dashPattern: s.dashes,
        dashOffset: s.dashOffset,
      };
    }),
    convertSelectedToVector: vi.fn(),
    outlineSelectedStroke: vi.fn(),
  };
  return bridge;
}

export type FakeBridge = ReturnType<typeof fakeBridge>;

export function mount(bridge: FakeBridge, { kind = 0, selectedCount = 1 } = {}) {
  const view = (layerVersion: number) => (
    <ShapeSections
      bridge={bridge}
      layerVersion={layerVersion}
      diagnostics={null}
      selectedCount={selectedCount}
      kind={kind}
    />
  );
  const result = render(view(1));
  /** Renders again as after a change of the document made elsewhere. */
  const documentChanged = (layerVersion: number) => result.rerender(view(layerVersion));
  return { ...result, documentChanged };
}
