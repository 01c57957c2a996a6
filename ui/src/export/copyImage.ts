// Copy of the selection to the system clipboard as a PNG at 2x.
import { exportSelectedRaster, type RasterEnvironment, type RasterExportTarget } from './rasterExport';

export const COPIED_PNG_NOTICE = 'Copied selection as PNG (2x).';
export const CLIPBOARD_IMAGE_UNSUPPORTED_NOTICE = 'Clipboard image copy is not supported in this browser.';

/** Whether the platform can put images on the clipboard. */
export function canCopyImages(): boolean {
  return typeof ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function';
}

/**
 * Puts the selection on the clipboard as a PNG at 2x; answers the notice to show. Throws the export's or the
 * clipboard's error.
 */
export async function copySelectionAsPng(
  target: RasterExportTarget,
  env?: RasterEnvironment,
): Promise<string> {
  if (!canCopyImages()) return CLIPBOARD_IMAGE_UNSUPPORTED_NOTICE;
  // The clipboard is handed the image still to come: the write starts while the user's gesture still counts,
  // which WebKit requires.
  const png = exportSelectedRaster(target, 'png', 2, env).then((raster) => raster.blob);
  const written = navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
  const [exported, write] = await Promise.allSettled([png, written]);
  // The export's own message says more than the clipboard's refusal of a failed image.
  if (exported.status === 'rejected') throw exported.reason;
  if (write.status === 'rejected') throw write.reason;
  return COPIED_PNG_NOTICE;
}
