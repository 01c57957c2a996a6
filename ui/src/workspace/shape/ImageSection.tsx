// The Image section: one image fill of the selection (the first selected
// layer's topmost): a preview of its image, its scale mode, scale (tiles),
// rotation, crop (crop mode), opacity and the four adjustments, and Replace…
// to put another image into it. Every change sends the fill's whole settings
// with the edited value replaced, as one engine call; the image's own
// settings stay when it is replaced.
import { useEffect, useId, useRef, useState, type ChangeEvent } from 'react';
import { ImageOff } from 'lucide-react';
import type { EngineBridge } from '../../bridge/engineBridge';
import type { ImageAdjustments, ImageFillInfo, ImageFillSettings } from '../../bridge/readouts';
import { FieldError, NumberField, SelectField, useAttempt, type NumberFieldProps } from './fields';

export type ImageBridge = Pick<
  EngineBridge,
  'updateSelectedFillImage' | 'replaceSelectedImage' | 'getAssetBytes'
>;

const MODES = ['Fill', 'Fit', 'Crop', 'Tile'] as const;
const TILE = 3;
const CROP = 2;
const MIME_TYPES = { png: 'image/png', jpeg: 'image/jpeg', webp: 'image/webp' } as const;
/** What the Replace… picker offers: the formats the engine reads. */
export const IMAGE_FILE_TYPES = 'image/png,image/jpeg,image/webp,.png,.jpg,.jpeg,.webp';

const ADJUSTMENTS: readonly { key: keyof ImageAdjustments; label: string }[] = [
  { key: 'exposure', label: 'Exposure' },
  { key: 'contrast', label: 'Contrast' },
  { key: 'saturation', label: 'Saturation' },
  { key: 'brightness', label: 'Brightness' },
];
const CROP_EDGES = ['Left', 'Top', 'Right', 'Bottom'] as const;

export function imageSettingsOf(fill: ImageFillInfo): ImageFillSettings {
  const { mode, scale, offsetX, offsetY, rotationDeg, cropRect, adjustments } = fill.image;
  return {
    mode,
    scale,
    offsetX,
    offsetY,
    rotationDeg,
    cropRect: [...cropRect],
    adjustments: { ...adjustments },
    opacity: fill.opacity,
    blendMode: fill.blendMode,
    visible: fill.visible,
  };
}

/** A fraction as a whole-ish percentage (0.125 → 12.5). */
const percent = (v: number) => Math.round(v * 1000) / 10;

/** A fraction shown and typed as a percentage; `min` and `max` are percentages. */
function PercentField({
  fraction,
  onCommit,
  ...rest
}: Omit<NumberFieldProps, 'value' | 'onCommit' | 'suffix'> & {
  fraction: number;
  onCommit: (fraction: number) => void;
}) {
  return <NumberField {...rest} suffix="%" value={percent(fraction)} onCommit={(v) => onCommit(v / 100)} />;
}

/** The asset's image; its object URL is revoked when the image changes or the preview goes. */
function Preview({ bridge, fill }: { bridge: ImageBridge; fill: ImageFillInfo }) {
  const ref = useRef<HTMLImageElement>(null);
  const type = fill.asset ? MIME_TYPES[fill.asset.format] : null;
  const assetId = fill.image.assetId;
  useEffect(() => {
    const img = ref.current;
    if (!img || !type) return;
    const bytes = bridge.getAssetBytes(assetId);
    if (bytes.length === 0) return;
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
    img.src = url;
    return () => {
      img.removeAttribute('src');
      URL.revokeObjectURL(url);
    };
  }, [bridge, assetId, type]);
  return (
    <div className="tavro-image-preview">
      {type ? (
        <img ref={ref} alt="Image fill preview" draggable={false} />
      ) : (
        <ImageOff size={18} aria-label="Image missing" />
      )}
    </div>
  );
}

/** A −100..100 % adjustment: a slider that applies where it is let go, and a number field. */
function AdjustmentRow({
  label,
  value,
  onCommit,
}: {
  label: string;
  /** −1 to 1. */
  value: number;
  onCommit: (value: number) => void;
}) {
  const id = useId();
  // The slider's position while it is dragged, in percent.
  const [dragging, setDragging] = useState<number | null>(null);
  const { error, attempt } = useAttempt();
  const ref = useRef<HTMLInputElement>(null);
  const settle = useRef(() => {});
  useEffect(() => {
    settle.current = () => {
      setDragging(null);
      const v = Number(ref.current?.value) / 100;
      if (v !== value) attempt(() => onCommit(v));
    };
  });
  // The native change event comes once the slider settles (released, or a key step), not on every move.
  useEffect(() => {
    const input = ref.current;
    if (!input) return;
    const onChange = () => settle.current();
    input.addEventListener('change', onChange);
    return () => input.removeEventListener('change', onChange);
  }, []);
  return (
    <>
      <div className="tavro-image-adjustment">
        <label htmlFor={id}>{label}</label>
        <input
          ref={ref}
          id={id}
          type="range"
          min={-100}
          max={100}
          step={1}
          value={dragging ?? percent(value)}
          onChange={(e: ChangeEvent<HTMLInputElement>) => setDragging(Number(e.target.value))}
        />
        <PercentField
          label=""
          title={`${label} (%)`}
          fraction={dragging === null ? value : dragging / 100}
          min={-100}
          max={100}
          onCommit={onCommit}
        />
      </div>
      <FieldError message={error} />
    </>
  );
}

export function ImageSection({
  bridge,
  fill,
  onChanged,
}: {
  bridge: ImageBridge;
  fill: ImageFillInfo;
  /** After each change this section made: the read-out is read again. */
  onChanged: () => void;
}) {
  const { error, attempt } = useAttempt();
  const picker = useRef<HTMLInputElement>(null);
  const current = imageSettingsOf(fill);
  const set = (change: Partial<ImageFillSettings>) => {
    bridge.updateSelectedFillImage(fill.index, { ...current, ...change });
    onChanged();
  };
  const setAdjustment = (key: keyof ImageAdjustments, value: number) =>
    set({ adjustments: { ...current.adjustments, [key]: value } });
  const setCropEdge = (edge: number, value: number) => {
    const cropRect = [...current.cropRect] as ImageFillSettings['cropRect'];
    cropRect[edge] = value;
    set({ cropRect });
  };
  const replace = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // The same file may be chosen again next time.
    input.value = '';
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (attempt(() => void bridge.replaceSelectedImage(fill.index, file.name, bytes))) onChanged();
  };
  const asset = fill.asset;

  return (
    <section className="tavro-shape-section" aria-label="Image">
      <div className="tavro-shape-heading">
        <h3>Image</h3>
        <button
          type="button"
          className="tavro-image-replace"
          aria-label="Replace image"
          title="Replace the image (PNG, JPEG or WebP)"
          onClick={() => picker.current?.click()}
        >
          Replace…
        </button>
        <input
          ref={picker}
          type="file"
          accept={IMAGE_FILE_TYPES}
          hidden
          data-testid="image-replace-input"
          onChange={(e) => void replace(e)}
        />
      </div>
      <FieldError message={error} />
      <div className="tavro-image-summary">
        <Preview bridge={bridge} fill={fill} />
        <div className="tavro-image-meta">
          <span className="tavro-image-name" title={asset?.name}>
            {asset ? asset.name : 'Image missing'}
          </span>
          {asset && (
            <span className="tavro-image-size">
              {asset.width} × {asset.height} · {asset.format.toUpperCase()}
            </span>
          )}
        </div>
      </div>
      <div className="tavro-shape-grid">
        <SelectField
          label="Mode"
          title="Image scale mode"
          value={current.mode}
          options={MODES}
          onChange={(mode) => set({ mode })}
        />
        <PercentField
          label="Opacity"
          title="Image opacity"
          fraction={current.opacity}
          min={0}
          max={100}
          onCommit={(opacity) => set({ opacity })}
        />
        {current.mode === TILE && (
          <PercentField
            label="Scale"
            title="Tile scale"
            fraction={current.scale}
            min={5}
            max={2000}
            onCommit={(scale) => set({ scale })}
          />
        )}
        <NumberField
          label="Rotation"
          title="Image rotation"
          suffix="°"
          value={current.rotationDeg}
          onCommit={(rotationDeg) => set({ rotationDeg })}
        />
      </div>
      {current.mode === CROP && (
        <div className="tavro-image-group" role="group" aria-label="Crop">
          <span className="tavro-image-group-label">Crop</span>
          <div className="tavro-shape-grid">
            {CROP_EDGES.map((edge, i) => (
              <PercentField
                key={edge}
                label={edge.charAt(0)}
                title={`Crop ${edge.toLowerCase()} edge`}
                fraction={current.cropRect[i]}
                min={0}
                max={100}
                onCommit={(v) => setCropEdge(i, v)}
              />
            ))}
          </div>
        </div>
      )}
      <div className="tavro-image-group" role="group" aria-label="Adjustments">
        <span className="tavro-image-group-label">Adjustments</span>
        {ADJUSTMENTS.map(({ key, label }) => (
          <AdjustmentRow
            key={key}
            label={label}
            value={current.adjustments[key]}
            onCommit={(v) => setAdjustment(key, v)}
          />
        ))}
      </div>
    </section>
  );
}
