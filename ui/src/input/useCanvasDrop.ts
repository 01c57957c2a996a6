// Files and components dropped onto the canvas. Image and SVG files are
// imported at the drop point, a .tavro file opens in the editor, and while
// files are dragged over the viewport it shows the drop overlay.
import { useEffect, useRef, useState, type DragEvent } from 'react';
import type { EngineBridge } from '../bridge/engineBridge';
import { extractSvgElement } from './clipboard';
import { canvasToWorld } from './coordinates';
import { importMediaFiles, isTavroFile, mediaImporterOf, NO_MEDIA_IMPORT } from './mediaImport';
import { errorMessage } from '../shell/errorMessage';

/** The drag data type of a component dragged from the assets list: its id. */
export const COMPONENT_DRAG_TYPE = 'application/x-tavro-component';

export function importedFilesNotice(count: number): string {
  return count === 1 ? 'Imported media onto canvas.' : `Imported ${count} files onto canvas.`;
}

function carriesFiles(event: DragEvent | globalThis.DragEvent): boolean {
  return event.dataTransfer?.types.includes('Files') ?? false;
}

export interface CanvasDrop {
  /** Files are being dragged over the viewport. */
  dragging: boolean;
  handlers: {
    onDragEnter: (event: DragEvent<HTMLElement>) => void;
    onDragOver: (event: DragEvent<HTMLElement>) => void;
    onDragLeave: (event: DragEvent<HTMLElement>) => void;
    onDrop: (event: DragEvent<HTMLElement>) => void;
  };
}

export interface CanvasDropOptions {
  bridge: EngineBridge | null;
  canvas: HTMLCanvasElement | null;
  setNotice: (message: string | null) => void;
  /** Opens a dropped .tavro file in place of the current document. */
  openDocument: (bytes: Uint8Array, fileName: string) => void;
}

export function useCanvasDrop({ bridge, canvas, setNotice, openDocument }: CanvasDropOptions): CanvasDrop {
  const [dragging, setDragging] = useState(false);
  // Entering a child element leaves its parent: the overlay goes only when every enter has left.
  const depth = useRef(0);
  const accepts = (event: DragEvent) =>
    bridge !== null &&
    !bridge.isReadOnly &&
    (carriesFiles(event) || (event.dataTransfer?.types.includes(COMPONENT_DRAG_TYPE) ?? false));

  // Files dropped anywhere else in the window would make the browser leave the editor to show them.
  useEffect(() => {
    const keep = (event: globalThis.DragEvent) => {
      if (!carriesFiles(event) || event.defaultPrevented) return;
      event.preventDefault();
      // Nothing here takes the files: the pointer says so.
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
    };
    window.addEventListener('dragover', keep);
    window.addEventListener('drop', keep);
    return () => {
      window.removeEventListener('dragover', keep);
      window.removeEventListener('drop', keep);
    };
  }, []);

  const drop = (event: DragEvent<HTMLElement>) => {
    if (!bridge) return;
    const box = canvas?.getBoundingClientRect();
    const point = box ? { x: event.clientX - box.left, y: event.clientY - box.top } : null;
    const componentId = event.dataTransfer.getData(COMPONENT_DRAG_TYPE);
    if (componentId !== '') {
      const instances = bridge as Partial<{
        createInstanceOfComponentAtScreen(id: string, x: number, y: number): void;
      }>;
      instances.createInstanceOfComponentAtScreen?.(componentId, point?.x ?? 100, point?.y ?? 100);
      return;
    }
    const files = Array.from(event.dataTransfer.files);
    const document = files.find(isTavroFile);
    if (document) {
      void document.arrayBuffer().then(
        (bytes) => openDocument(new Uint8Array(bytes), document.name),
        (error: unknown) => setNotice(errorMessage(error)),
      );
      return;
    }
    if (files.length === 0) return;
    const importer = mediaImporterOf(bridge);
    if (!importer) {
      setNotice(NO_MEDIA_IMPORT);
      return;
    }
    const view = bridge.getDiagnostics();
    const origin =
      point && box && view
        ? canvasToWorld(point, box, view)
        : { x: view?.cameraX ?? 0, y: view?.cameraY ?? 0 };
    void importMediaFiles(files, {
      importer,
      origin,
      unnamed: () => 'Pasted Image.png',
      extractSvg: extractSvgElement,
    }).then(({ imported, error }) => {
      if (error !== null) setNotice(error);
      else if (imported > 0) setNotice(importedFilesNotice(imported));
    });
  };

  return {
    dragging,
    handlers: {
      onDragEnter: (event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        if (!carriesFiles(event)) return;
        depth.current += 1;
        setDragging(true);
      },
      onDragOver: (event) => {
        if (!accepts(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
      },
      onDragLeave: (event) => {
        if (!carriesFiles(event) || depth.current === 0) return;
        depth.current -= 1;
        if (depth.current === 0) setDragging(false);
      },
      onDrop: (event) => {
        depth.current = 0;
        setDragging(false);
        if (!accepts(event)) return;
        event.preventDefault();
        drop(event);
      },
    },
  };
}
