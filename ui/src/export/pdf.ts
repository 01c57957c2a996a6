// PDF export: the selection as a JPEG, wrapped in the smallest PDF 1.4 file
// that shows it on one page the size of the selection (one world unit is one
// point). The file is five objects, a cross-reference table with the byte
// offset of each, and the trailer.
import { exportSelectedRaster, type RasterEnvironment, type RasterExportTarget } from './rasterExport';

/** A page side in points: rounded to 2 decimals, at least 1. */
export function pdfPoints(value: number): string {
  if (!Number.isFinite(value)) return '1';
  return String(Math.max(1, Math.round(value * 100) / 100));
}

/** A JPEG's bytes as a one-page PDF whose page is base width × base height points, the image filling it. */
export function wrapJpegInPdf(
  jpeg: Uint8Array,
  pixelWidth: number,
  pixelHeight: number,
  baseWidth: number,
  baseHeight: number,
): Uint8Array {
  const text = new TextEncoder();
  const parts: Uint8Array[] = [];
  let length = 0;
  const write = (part: string | Uint8Array) => {
    const bytes = typeof part === 'string' ? text.encode(part) : part;
    parts.push(bytes);
    length += bytes.length;
  };
  const offsets: number[] = [];
  const object = (number: number, body: string) => {
    offsets[number] = length;
    write(`${number} 0 obj\n${body}`);
  };

  const w = pdfPoints(baseWidth);
  const h = pdfPoints(baseHeight);
  const content = `q ${w} 0 0 ${h} 0 0 cm /Im0 Do Q\n`;
  const contentLength = text.encode(content).length;

  write('%PDF-1.4\n%\u00ff\u00ff\u00ff\u00ff\n');
  object(1, '<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
  object(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n');
  object(
    3,
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] ` +
      '/Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n',
  );
  object(
    4,
    `<< /Type /XObject /Subtype /Image /Width ${pixelSide(pixelWidth)} /Height ${pixelSide(pixelHeight)} ` +
      `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`,
  );
  write(jpeg);
  write('\nendstream\nendobj\n');
  object(5, `<< /Length ${contentLength} >>\nstream\n${content}endstream\nendobj\n`);

  const xref = length;
  const entry = (offset: number, generation: string, kind: string) =>
    `${String(offset).padStart(10, '0')} ${generation} ${kind} \n`;
  write(`xref\n0 6\n${entry(0, '65535', 'f')}`);
  for (let n = 1; n <= 5; n++) write(entry(offsets[n], '00000', 'n'));
  write(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);

  const file = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    file.set(part, at);
    at += part.length;
  }
  return file;
}

function pixelSide(value: number): number {
  return Number.isFinite(value) ? Math.max(1, Math.round(value)) : 1;
}

/** The selection exported as JPEG at the scale and wrapped as a one-page PDF. */
export async function exportSelectedPdf(
  target: RasterExportTarget,
  scale: number,
  env?: RasterEnvironment,
): Promise<{ bytes: Uint8Array; warnings: string[] }> {
  const raster = await exportSelectedRaster(target, 'jpeg', scale, env);
  const jpeg = new Uint8Array(await raster.blob.arrayBuffer());
  return {
    bytes: wrapJpegInPdf(jpeg, raster.width, raster.height, raster.baseWidth, raster.baseHeight),
    warnings: raster.warnings,
  };
}
