// The right panel's Export section: a list of export settings (format, scale,
// file-name suffix), presets that fill it, the button that exports every row
// of the selection one after the other, copying the selection to the
// clipboard, and a preview of the selection's SVG export.
//
// The SVG format, "Preview" and "Copy SVG" need the bridge's
// exportSelectedSvg. Until the bridge has it they are left out: SVG is not
// among the format choices, the Web preset (which holds an SVG row) is not
// offered, and a third added row is a PNG at 3x instead of an SVG.
import { ChevronDown, ChevronRight, Copy, Download, Minus, Plus } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { EngineBridge } from '../../bridge/engineBridge';
import { copySelectionAsPng } from '../../export/copyImage';
import { downloadBytes, SVG_CONTENT_TYPE } from '../../export/download';
import type { RasterExportTarget, SvgExport } from '../../export/rasterExport';
import {
  addExportSetting,
  defaultSuffix,
  EXPORT_FORMATS,
  EXPORT_SCALES,
  exportButtonLabel,
  exportFileNames,
  initialExportSettings,
  QUICK_SETS,
  removeExportSetting,
  updateExportSetting,
  type ExportFormat,
  type ExportSetting,
} from './exportSettings';
import './ExportSection.css';
import { errorMessage } from '../../shell/errorMessage';

/**
 * What the section needs of the engine bridge: the raster and PDF exports, the raster target that copying to
 * the clipboard draws with, and the SVG export where the bridge has one.
 */
export type ExportSectionBridge = Pick<EngineBridge, 'exportSelectedRaster' | 'exportSelectedPdf'> &
  RasterExportTarget &
  Partial<{ exportSelectedSvg(): SvgExport | null }>;

export interface ExportSectionProps {
  bridge: ExportSectionBridge;
  /** The selected layer's name (blank when it has none). */
  layerName: string;
  /** Shows a message on the editor's notice line; null clears it. */
  onNotice: (message: string | null) => void;
  /** Changes whenever the selection or its content changes, so that an open preview is made again. */
  selectionKey?: string;
}

export const COPIED_SVG_NOTICE = 'Copied selection as SVG.';

/** Exports one row of the selection and downloads it under its name; answers the export's warnings. */
async function exportSetting(
  bridge: ExportSectionBridge,
  setting: ExportSetting,
  fileName: string,
): Promise<string[]> {
  if (setting.format === 'svg') {
    const result = bridge.exportSelectedSvg?.();
    if (!result) return [];
    downloadBytes(new Blob([result.svg], { type: SVG_CONTENT_TYPE }), fileName, SVG_CONTENT_TYPE);
    return result.warnings;
  }
  if (setting.format === 'pdf') {
    const { bytes, warnings } = await bridge.exportSelectedPdf(setting.scale);
    downloadBytes(bytes, fileName, 'application/pdf');
    return warnings;
  }
  const raster = await bridge.exportSelectedRaster(setting.format, setting.scale);
  downloadBytes(raster.blob, fileName, raster.blob.type);
  return raster.warnings;
}

export function ExportSection({ bridge, layerName, onNotice, selectionKey }: ExportSectionProps) {
  const [settings, setSettings] = useState<ExportSetting[]>(initialExportSettings);
  const [exporting, setExporting] = useState(false);
  const svgAvailable = 'exportSelectedSvg' in bridge;
  const formats = EXPORT_FORMATS.filter(({ format }) => svgAvailable || format !== 'svg');

  const update = (id: number, change: Partial<Omit<ExportSetting, 'id'>>) =>
    setSettings((list) => updateExportSetting(list, id, change));

  // The rows go one after the other, each downloaded as soon as it is made; the first failure stops the run
  // (files already downloaded stay) and its message is the notice.
  const runExport = async () => {
    const rows = settings;
    const names = exportFileNames(layerName, rows);
    setExporting(true);
    onNotice(null);
    const warnings: string[] = [];
    try {
      for (const [index, setting] of rows.entries()) {
        warnings.push(...(await exportSetting(bridge, setting, names[index])));
      }
      if (warnings.length > 0) onNotice(warnings.join('; '));
    } catch (error) {
      onNotice(errorMessage(error));
    } finally {
      setExporting(false);
    }
  };

  const copyPng = async () => {
    try {
      onNotice(await copySelectionAsPng(bridge));
    } catch (error) {
      onNotice(errorMessage(error));
    }
  };

  const copySvg = async () => {
    try {
      const result = bridge.exportSelectedSvg?.();
      if (!result) return;
      await navigator.clipboard.writeText(result.svg);
      onNotice(COPIED_SVG_NOTICE);
    } catch (error) {
      onNotice(errorMessage(error));
    }
  };

  return (
    <section className="tavro-export" aria-label="Export">
      <header className="tavro-export-heading">
        <h3>Export</h3>
        <button
          type="button"
          className="tavro-icon-button"
          aria-label="Add export setting"
          title="Add export setting"
          onClick={() => setSettings((list) => addExportSetting(list, svgAvailable))}
        >
          <Plus size={14} aria-hidden />
        </button>
      </header>

      <div className="tavro-export-presets">
        {QUICK_SETS.filter((set) => svgAvailable || !set.needsSvg).map((set) => (
          <button
            key={set.label}
            type="button"
            className="tavro-export-preset"
            title={set.title}
            onClick={() => setSettings(set.settings())}
          >
            {set.label}
          </button>
        ))}
      </div>

      <ul className="tavro-export-rows">
        {settings.map((setting) => (
          <li key={setting.id} className="tavro-export-row">
            <select
              className="tavro-export-scale"
              aria-label="Export scale"
              title="Export scale"
              value={setting.scale}
              disabled={setting.format === 'svg'}
              onChange={(event) => update(setting.id, { scale: Number(event.target.value) })}
            >
              {EXPORT_SCALES.map((scale) => (
                <option key={scale} value={scale}>{`${scale}x`}</option>
              ))}
            </select>
            <input
              className="tavro-export-suffix"
              type="text"
              aria-label="Filename suffix"
              title="Filename suffix"
              placeholder={defaultSuffix(setting) || 'Suffix'}
              value={setting.suffix}
              spellCheck={false}
              onChange={(event) => update(setting.id, { suffix: event.target.value })}
            />
            <select
              className="tavro-export-format"
              aria-label="Export format"
              title="Export format"
              value={setting.format}
              onChange={(event) => update(setting.id, { format: event.target.value as ExportFormat })}
            >
              {formats.map(({ format, label }) => (
                <option key={format} value={format}>
                  {label}
                </option>
              ))}
            </select>
            {settings.length > 1 && (
              <button
                type="button"
                className="tavro-icon-button"
                aria-label="Remove export setting"
                title="Remove export setting"
                onClick={() => setSettings((list) => removeExportSetting(list, setting.id))}
              >
                <Minus size={14} aria-hidden />
              </button>
            )}
          </li>
        ))}
      </ul>

      <button
        type="button"
        className="tavro-export-run"
        disabled={exporting}
        title={exporting ? undefined : exportFileNames(layerName, settings).join('\n')}
        onClick={() => void runExport()}
      >
        <Download size={14} aria-hidden />
        <span>{exporting ? 'Exporting…' : exportButtonLabel(layerName, settings)}</span>
      </button>

      <div className="tavro-export-copy">
        <button type="button" className="tavro-export-preset" onClick={() => void copyPng()}>
          <Copy size={12} aria-hidden /> Copy PNG
        </button>
        {svgAvailable && (
          <button type="button" className="tavro-export-preset" onClick={() => void copySvg()}>
            <Copy size={12} aria-hidden /> Copy SVG
          </button>
        )}
      </div>

      {svgAvailable && <ExportPreview bridge={bridge} selectionKey={selectionKey ?? layerName} />}
    </section>
  );
}

interface PreviewState {
  /** The selection and opening the preview was made for. */
  key: string;
  /** The image's data URL; null when the selection has no SVG export. */
  url: string | null;
}

/** The selection's SVG export as an image, made when opened and again whenever the selection changes. */
function ExportPreview({ bridge, selectionKey }: { bridge: ExportSectionBridge; selectionKey: string }) {
  const [open, setOpen] = useState(false);
  // Each opening makes the image afresh: the content may have changed while the preview was closed.
  const [opening, setOpening] = useState(0);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const key = `${opening}\n${selectionKey}`;

  useEffect(() => {
    if (!open) return;
    // Made after the frame that shows "Generating preview…": the export can take a moment.
    const timer = setTimeout(() => {
      let url: string | null = null;
      try {
        const result = bridge.exportSelectedSvg?.();
        if (result) url = `data:${SVG_CONTENT_TYPE},${encodeURIComponent(result.svg)}`;
      } catch {
        url = null;
      }
      setPreview({ key, url });
    }, 0);
    return () => clearTimeout(timer);
  }, [open, key, bridge]);

  const toggle = () => {
    if (!open) setOpening((n) => n + 1);
    setOpen(!open);
  };

  return (
    <div className="tavro-export-preview">
      <button type="button" className="tavro-export-preview-toggle" aria-expanded={open} onClick={toggle}>
        {open ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
        Preview
      </button>
      {open && (
        <div className="tavro-export-preview-body">
          {preview?.key !== key ? (
            <p className="tavro-export-preview-note">Generating preview…</p>
          ) : preview.url ? (
            <img className="tavro-export-preview-image" src={preview.url} alt="Export preview" />
          ) : (
            <p className="tavro-export-preview-note">Nothing to preview.</p>
          )}
        </div>
      )}
    </div>
  );
}
