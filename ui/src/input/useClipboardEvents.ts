// The window's copy, cut and paste events while the editor is open: layers
// go through the engine's clipboard (with a marker on the system clipboard),
// and pasted images and SVG are imported onto the canvas.
import { useEffect, useEffectEvent } from 'react';
import type { EngineBridge } from '../bridge/engineBridge';
import { choosePaste, writeCopiedLayers } from './clipboard';
import { isOwnKeyTarget } from './canvasShortcuts';
import { importMediaFiles, importsSvg, mediaImporterOf, NO_MEDIA_IMPORT, NO_SVG_IMPORT } from './mediaImport';
import { errorMessage } from '../shell/errorMessage';

/** Clipboard events in fields, editable text, dialogs and menus are theirs, not the canvas's. */
export function isOwnClipboardTarget(target: EventTarget | null): boolean {
  return isOwnKeyTarget(target) || (target instanceof HTMLElement && target.isContentEditable);
}

export function pastedImagesNotice(count: number): string {
  return count === 1 ? 'Pasted image onto canvas.' : `Pasted ${count} images onto canvas.`;
}

export function useClipboardEvents(
  bridge: EngineBridge | null,
  ready: boolean,
  setNotice: (message: string | null) => void,
): void {
  const onCopy = useEffectEvent((event: ClipboardEvent, cut: boolean) => {
    if (!bridge || event.defaultPrevented || isOwnClipboardTarget(event.target) || !event.clipboardData)
      return;
    if (cut && bridge.isReadOnly) return;
    // Nothing selected: the platform keeps whatever it copies, and an earlier copy stays on the clipboard.
    if ((bridge.getDiagnostics()?.selectedNodes ?? 0) === 0) return;
    try {
      const bytes = cut ? bridge.cutSelection() : bridge.copySelection();
      writeCopiedLayers(event.clipboardData, bytes);
      event.preventDefault();
    } catch (error) {
      setNotice(errorMessage(error));
    }
  });

  const onPaste = useEffectEvent((event: ClipboardEvent) => {
    if (!bridge || bridge.isReadOnly || event.defaultPrevented || isOwnClipboardTarget(event.target)) return;
    event.preventDefault();
    const source = choosePaste(event.clipboardData);
    if (source.kind === 'layers') {
      try {
        bridge.pasteClipboard(source.bytes);
      } catch (error) {
        setNotice(errorMessage(error));
      }
      return;
    }
    const importer = mediaImporterOf(bridge);
    if (!importer) {
      setNotice(NO_MEDIA_IMPORT);
      return;
    }
    if (source.kind === 'svg') {
      if (!importsSvg(importer)) {
        setNotice(NO_SVG_IMPORT);
        return;
      }
      try {
        importer.importSvg(source.svg);
        setNotice('Pasted SVG onto canvas.');
      } catch (error) {
        setNotice(errorMessage(error));
      }
      return;
    }
    const view = bridge.getDiagnostics();
    void importMediaFiles(source.files, {
      importer,
      origin: { x: view?.cameraX ?? 0, y: view?.cameraY ?? 0 },
      unnamed: (index) => `Pasted Image ${index + 1}.png`,
    }).then(({ imported, error }) => {
      if (error !== null) setNotice(error);
      else if (imported > 0) setNotice(pastedImagesNotice(imported));
    });
  });

  useEffect(() => {
    if (!bridge || !ready) return undefined;
    const copy = (event: ClipboardEvent) => onCopy(event, false);
    const cut = (event: ClipboardEvent) => onCopy(event, true);
    const paste = (event: ClipboardEvent) => onPaste(event);
    window.addEventListener('copy', copy);
    window.addEventListener('cut', cut);
    window.addEventListener('paste', paste);
    return () => {
      window.removeEventListener('copy', copy);
      window.removeEventListener('cut', cut);
      window.removeEventListener('paste', paste);
    };
  }, [bridge, ready]);
}
