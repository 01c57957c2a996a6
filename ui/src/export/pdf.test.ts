import { describe, expect, test } from 'vitest';
import { fakeExport, node } from './fakeTarget';
import { exportSelectedPdf, pdfPoints, wrapJpegInPdf } from './pdf';

/** The file as text of one character per byte, so that string indices are byte offsets. */
const bytesText = (bytes: Uint8Array) => Array.from(bytes, (b) => String.fromCharCode(b)).join('');

/** A stand-in JPEG: start and end markers around bytes that look like PDF keywords. */
const JPEG = new Uint8Array([
  0xff,
  0xd8,
  ...new TextEncoder().encode('endstream\n%%EOF'),
  0x00,
  0x80,
  0xff,
  0xd9,
]);

function xrefOffsets(text: string): { table: number; entries: string[] } {
  const table = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)?.[1]);
  const header = 'xref\n0 6\n';
  expect(text.slice(table, table + header.length)).toBe(header);
  const start = table + header.length;
  // Each entry is exactly 20 bytes.
  const entries = Array.from({ length: 6 }, (_, i) => text.slice(start + i * 20, start + (i + 1) * 20));
  expect(text.slice(start + 120)).toMatch(/^trailer\n<< \/Size 6 \/Root 1 0 R >>\nstartxref\n/);
  return { table, entries };
}

describe('the PDF file', () => {
  const file = wrapJpegInPdf(JPEG, 200, 100, 100, 50);
  const text = bytesText(file);

  test('starts with the version line and a comment of four high characters', () => {
    expect(Array.from(file.slice(0, 21))).toEqual([
      ...Array.from('%PDF-1.4\n', (c) => c.charCodeAt(0)),
      0x25,
      ...[0xc3, 0xbf, 0xc3, 0xbf, 0xc3, 0xbf, 0xc3, 0xbf],
      0x0a,
      ...Array.from('1 ', (c) => c.charCodeAt(0)),
    ]);
  });

  test('the cross-reference table points at each object', () => {
    const { entries } = xrefOffsets(text);
    expect(entries[0]).toBe('0000000000 65535 f \n');
    for (let n = 1; n <= 5; n++) {
      expect(entries[n]).toMatch(/^\d{10} 00000 n \n$/);
      const offset = Number(entries[n].slice(0, 10));
      expect(text.slice(offset, offset + `${n} 0 obj\n`.length)).toBe(`${n} 0 obj\n`);
    }
  });

  test('the image stream holds the JPEG bytes with their length', () => {
    const at = text.indexOf('4 0 obj\n');
    expect(text.slice(at)).toMatch(new RegExp(`^4 0 obj\n<< [^>]*/Length ${JPEG.length} >>\nstream\n`));
    const start = text.indexOf('stream\n', at) + 'stream\n'.length;
    expect(Array.from(file.slice(start, start + JPEG.length))).toEqual(Array.from(JPEG));
    expect(text.slice(start + JPEG.length)).toMatch(/^\nendstream\nendobj\n5 0 obj\n/);
  });

  test('a 100 × 50 selection at 2x is a 100 × 50 page showing a 200 × 100 image', () => {
    expect(text).toContain('3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] ');
    expect(text).toContain('/Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>');
    expect(text).toContain(
      `/Width 200 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${JPEG.length} >>`,
    );
    const content = 'q 100 0 0 50 0 0 cm /Im0 Do Q\n';
    expect(text).toContain(`5 0 obj\n<< /Length ${content.length} >>\nstream\n${content}endstream\nendobj\n`);
  });

  test('the catalog and the page tree', () => {
    expect(text).toContain('1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
    expect(text).toContain('2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n');
  });

  test.each([
    [100, '100'],
    [595.276, '595.28'],
    [12.3456, '12.35'],
    [0.2, '1'],
    [-5, '1'],
    [NaN, '1'],
  ])('a side of %s is written as %s points', (value, written) => {
    expect(pdfPoints(value)).toBe(written);
    expect(bytesText(wrapJpegInPdf(JPEG, 1, 1, value, 1))).toContain(`/MediaBox [0 0 ${written} 1]`);
  });
});

test('the selection is exported as JPEG at the scale and wrapped', async () => {
  const { log, target, env } = fakeExport({ bounds: [node('1', [0, 0, 100, 50])] });
  const { bytes, warnings } = await exportSelectedPdf(target, 2, env);
  const text = bytesText(bytes);
  expect(log).toContainEqual(['toBlob', 'image/jpeg', 0.92]);
  expect(text).toContain('/MediaBox [0 0 100 50]');
  expect(text).toContain('/Width 200 /Height 100');
  // The fake encoder's bytes are the type's name.
  expect(text).toContain('stream\nimage/jpeg\nendstream');
  expect(warnings).toEqual([]);
});
