// The actions behind the File commands that need more than one bridge call:
// saving, opening, importing SVG and exporting images, each reporting a
// failure on the notice line.
import { useMemo } from 'react';
import type { EngineBridge } from '../bridge/engineBridge';
import { copySelectionAsPng } from '../export/copyImage';
import { downloadBytes, exportFileName, formatExtension, SVG_CONTENT_TYPE } from '../export/download';
import { importsSvg, mediaImporterOf } from '../input/mediaImport';
import { chooseFile } from './documentFiles';
import { errorMessage } from '../shell/errorMessage';

export interface DocumentCommandActions {
  newDocument: () => void;
  openDocument: () => void;
  saveDocument: (askLocation: boolean) => void;
  importSvg: () => void;
  /** The selection as SVG, downloaded under the document's name; nothing without a selection. */
  exportSvg: () => void;
  /** The selection at 2x, downloaded under the document's name. */
  exportRaster: (format: 'png' | 'jpeg') => void;
  copyPng: () => void;
}

/** The notice after an SVG import: the nodes made and what was left out, or nothing when all came in. */
export function svgImportNotice(result: unknown): string | null {
  if (typeof result !== 'object' || result === null) return null;
  const { importedNodes, unsupported } = result as { importedNodes?: unknown; unsupported?: unknown };
  if (!Array.isArray(unsupported) || unsupported.length === 0) return null;
  return `SVG imported (${Number(importedNodes ?? 0)} nodes); unsupported: ${unsupported.join(', ')}`;
}

export function useDocumentCommands(
  bridge: EngineBridge | null,
  setNotice: (message: string | null) => void,
): DocumentCommandActions {
  return useMemo(() => {
    const report = (work: Promise<unknown>) =>
      void work.catch((error: unknown) => setNotice(errorMessage(error)));
    return {
      newDocument: () => bridge?.newDocument('Untitled'),
      openDocument: () => {
        if (bridge) report(bridge.openDocument());
      },
      saveDocument: (askLocation) => {
        if (bridge) report(bridge.saveDocument({ askLocation }));
      },
      importSvg: () => {
        const importer = mediaImporterOf(bridge);
        if (!importsSvg(importer)) return;
        report(
          chooseFile('.svg,image/svg+xml').then(async (file) => {
            if (!file) return;
            const notice = svgImportNotice(importer.importSvg(await file.text()));
            if (notice) setNotice(notice);
          }),
        );
      },
      exportSvg: () => {
        if (!bridge) return;
        try {
          const result = bridge.exportSelectedSvg();
          if (!result) return;
          const name = exportFileName(bridge.getDocumentName(), '', 'svg');
          downloadBytes(new Blob([result.svg], { type: SVG_CONTENT_TYPE }), name, SVG_CONTENT_TYPE);
          if (result.warnings.length > 0) setNotice(result.warnings.join('; '));
        } catch (error) {
          setNotice(errorMessage(error));
        }
      },
      exportRaster: (format) => {
        if (!bridge) return;
        report(
          bridge.exportSelectedRaster(format, 2).then(({ blob, warnings }) => {
            const name = exportFileName(bridge.getDocumentName(), '@2x', formatExtension(format));
            downloadBytes(blob, name, blob.type);
            if (warnings.length > 0) setNotice(warnings.join('; '));
          }),
        );
      },
      copyPng: () => {
        if (bridge) report(copySelectionAsPng(bridge).then(setNotice));
      },
    };
  }, [bridge, setNotice]);
}
