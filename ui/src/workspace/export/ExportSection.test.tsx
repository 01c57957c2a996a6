import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { copySelectionAsPng } from '../../export/copyImage';
import { downloadBytes } from '../../export/download';
import type { RasterExport, RasterFormat, SvgExport } from '../../export/rasterExport';
import { SVG_CONTENT_TYPE } from '../../export/download';
import { ExportSection, type ExportSectionBridge } from './ExportSection';

vi.mock('../../export/download', async (original) => ({
  ...(await original<typeof import('../../export/download')>()),
  downloadBytes: vi.fn(),
}));
vi.mock('../../export/copyImage', async (original) => ({
  ...(await original<typeof import('../../export/copyImage')>()),
  copySelectionAsPng: vi.fn(),
}));

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

/** A raster export that finishes when the test says so. */
function pendingRaster() {
  let finish!: (result: RasterExport) => void;
  const promise = new Promise<RasterExport>((resolve) => (finish = resolve));
  return { promise, finish };
}

const raster = (format: string, warnings: string[] = []): RasterExport => ({
  blob: new Blob([format], { type: `image/${format}` }),
  width: 1,
  height: 1,
  baseWidth: 1,
  baseHeight: 1,
  warnings,
});

/** A bridge whose exports answer at once unless a test replaces them; `svg` adds the SVG export. */
function fakeBridge({ svg }: { svg?: () => SvgExport | null } = {}) {
  const bridge = {
    exportSelectedRaster: vi.fn((format: RasterFormat, _scale: number) => Promise.resolve(raster(format))),
    exportSelectedPdf: vi.fn((_scale: number) =>
      Promise.resolve({ bytes: new Uint8Array([37, 80]), warnings: [] as string[] }),
    ),
    getCanvas: () => null,
    getPageNodeBounds: () => [],
    getSelectedNodeIds: () => [],
    renderCleanRegionFrame: () => false,
    forceRender: () => undefined,
    ...(svg ? { exportSelectedSvg: vi.fn(svg) } : {}),
  };
  return bridge satisfies ExportSectionBridge;
}

function renderSection(bridge: ExportSectionBridge, layerName = 'Poster') {
  const onNotice = vi.fn();
  const view = render(<ExportSection bridge={bridge} layerName={layerName} onNotice={onNotice} />);
  return { onNotice, ...view };
}

const rows = () => screen.getAllByRole('listitem');
const field = (row: HTMLElement, name: string) =>
  within(row).getByRole<HTMLInputElement & HTMLSelectElement>(
    name === 'Filename suffix' ? 'textbox' : 'combobox',
    { name },
  );
/** Each row as "scale format suffix-or-placeholder". */
const rowSummary = () =>
  rows().map((row) => {
    const suffix = field(row, 'Filename suffix');
    return `${field(row, 'Export scale').value} ${field(row, 'Export format').value} ${suffix.value || `(${suffix.placeholder})`}`;
  });
const exportButton = () => screen.getByRole('button', { name: /^Export/ });
const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

describe('the settings rows', () => {
  test.each([
    ['with', true, ['PNG', 'JPG', 'WEBP', 'SVG', 'PDF'], true],
    ['without', false, ['PNG', 'JPG', 'WEBP', 'PDF'], false],
  ])('%s SVG export', (_, hasSvg, formats, svgParts) => {
    renderSection(fakeBridge(hasSvg ? { svg: () => null } : {}));
    const options = within(field(rows()[0], 'Export format')).getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(formats);
    expect(screen.getByRole('button', { name: 'iOS (1x/2x/3x)' })).toBeTruthy();
    for (const name of ['Web (PNG+SVG)', 'Copy SVG', 'Preview']) {
      expect(screen.queryByRole('button', { name }) !== null).toBe(svgParts);
    }
    click('Add export setting');
    click('Add export setting');
    expect(rowSummary()[2]).toBe(hasSvg ? '1 svg (Suffix)' : '3 png @3x');
  });

  test('rows are added by count and removed while more than one is left', () => {
    renderSection(fakeBridge({ svg: () => null }));
    expect(rowSummary()).toEqual(['2 png (@2x)']);
    expect(screen.queryByRole('button', { name: 'Remove export setting' })).toBeNull();
    for (let i = 0; i < 3; i++) click('Add export setting');
    expect(rowSummary()).toEqual(['2 png (@2x)', '1 png @1x', '1 svg (Suffix)', '3 png @3x']);
    expect(field(rows()[2], 'Export scale').disabled).toBe(true);

    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Remove export setting' }));
    expect(rowSummary()).toEqual(['2 png (@2x)', '1 svg (Suffix)', '3 png @3x']);
    fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Remove export setting' }));
    fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Remove export setting' }));
    expect(rowSummary()).toEqual(['3 png @3x']);
    expect(screen.queryByRole('button', { name: 'Remove export setting' })).toBeNull();
  });

  test.each([
    ['iOS (1x/2x/3x)', 'Set 1x / 2x / 3x PNG presets', ['1 png (Suffix)', '2 png @2x', '3 png @3x']],
    ['Web (PNG+SVG)', 'Set Web PNG + SVG presets', ['1 png (Suffix)', '2 png @2x', '1 svg (Suffix)']],
  ])('the quick set %j replaces the rows', (name, title, expected) => {
    renderSection(fakeBridge({ svg: () => null }));
    for (let i = 0; i < 3; i++) click('Add export setting');
    const button = screen.getByRole('button', { name });
    expect(button.title).toBe(title);
    fireEvent.click(button);
    expect(rowSummary()).toEqual(expected);
  });

  test('the suffix placeholder follows scale and format, and a typed suffix names the file', () => {
    renderSection(fakeBridge({ svg: () => null }));
    const row = rows()[0];
    const suffix = field(row, 'Filename suffix');
    const steps: [string, string, string, string][] = [
      ['Export scale', '0.5', '@0.5x', 'Export Poster@0.5x.png'],
      ['Export scale', '1', 'Suffix', 'Export Poster.png'],
      ['Export format', 'jpeg', 'Suffix', 'Export Poster.jpg'],
      ['Export scale', '4', '@4x', 'Export Poster@4x.jpg'],
      ['Export format', 'pdf', 'Suffix', 'Export Poster.pdf'],
      ['Export format', 'webp', '@4x', 'Export Poster@4x.webp'],
      ['Filename suffix', '-large', '@4x', 'Export Poster-large.webp'],
      ['Filename suffix', '  ', '@4x', 'Export Poster@4x.webp'],
    ];
    for (const [name, value, placeholder, label] of steps) {
      fireEvent.change(field(row, name), { target: { value } });
      expect([suffix.placeholder, exportButton().textContent]).toEqual([placeholder, label]);
    }
  });

  test.each([
    ['Poster', 'Export Poster@2x.png', 'Export 3 files (Poster)'],
    ['', 'Export Export@2x.png', 'Export 3 files (Export)'],
  ])('the export button for the layer %j', (layerName, one, several) => {
    renderSection(fakeBridge(), layerName);
    expect(exportButton().textContent).toBe(one);
    click('Add export setting');
    click('Add export setting');
    expect(exportButton().textContent).toBe(several);
  });
});

describe('exporting', () => {
  test('the rows are exported one after the other, each downloaded under its name', async () => {
    const bridge = fakeBridge({ svg: () => ({ svg: '<svg/>', warnings: ['Blur is not exported'] }) });
    const pending = [pendingRaster(), pendingRaster()];
    bridge.exportSelectedRaster
      .mockImplementationOnce(() => pending[0].promise)
      .mockImplementationOnce(() => pending[1].promise);
    bridge.exportSelectedPdf.mockResolvedValueOnce({
      bytes: new Uint8Array([1]),
      warnings: ['Text as image'],
    });
    const { onNotice } = renderSection(bridge);
    click('Web (PNG+SVG)');
    click('Add export setting');
    fireEvent.change(field(rows()[3], 'Export format'), { target: { value: 'pdf' } });
    fireEvent.change(field(rows()[3], 'Filename suffix'), { target: { value: '-print' } });
    expect(exportButton().textContent).toBe('Export 4 files (Poster)');

    fireEvent.click(exportButton());
    expect(screen.getByRole('button', { name: 'Exporting…' }).hasAttribute('disabled')).toBe(true);
    expect(bridge.exportSelectedRaster.mock.calls).toEqual([['png', 1]]);
    expect(onNotice).toHaveBeenLastCalledWith(null);

    await act(async () => {
      pending[0].finish(raster('png'));
      await pending[0].promise;
    });
    expect(bridge.exportSelectedRaster.mock.calls).toEqual([
      ['png', 1],
      ['png', 2],
    ]);
    expect(vi.mocked(downloadBytes).mock.calls.map((call) => call[1])).toEqual(['Poster.png']);
    expect(screen.getByRole('button', { name: 'Exporting…' })).toBeTruthy();

    await act(async () => {
      pending[1].finish(raster('png', ['Shadow clipped']));
      await pending[1].promise;
    });
    await waitFor(() => expect(exportButton().textContent).toBe('Export 4 files (Poster)'));
    expect(exportButton().hasAttribute('disabled')).toBe(false);
    expect(bridge.exportSelectedPdf.mock.calls).toEqual([[3]]);
    expect(
      vi.mocked(downloadBytes).mock.calls.map(([data, name, type]) => [name, type, data instanceof Blob]),
    ).toEqual([
      ['Poster.png', 'image/png', true],
      ['Poster@2x.png', 'image/png', true],
      ['Poster.svg', SVG_CONTENT_TYPE, true],
      ['Poster-print.pdf', 'application/pdf', false],
    ]);
    const svgFile = vi.mocked(downloadBytes).mock.calls[2][0] as Blob;
    expect(await svgFile.text()).toBe('<svg/>');
    expect(onNotice).toHaveBeenLastCalledWith('Shadow clipped; Blur is not exported; Text as image');
  });

  test('a failure stops the run and shows its message', async () => {
    const bridge = fakeBridge();
    bridge.exportSelectedRaster
      .mockResolvedValueOnce(raster('png'))
      .mockRejectedValueOnce(new Error('Nothing to export'));
    const { onNotice } = renderSection(bridge, '');
    click('iOS (1x/2x/3x)');
    fireEvent.click(exportButton());
    await waitFor(() => expect(onNotice).toHaveBeenLastCalledWith('Nothing to export'));
    expect(bridge.exportSelectedRaster).toHaveBeenCalledTimes(2);
    expect(vi.mocked(downloadBytes).mock.calls.map((call) => call[1])).toEqual(['tavro-export.png']);
    expect(exportButton().hasAttribute('disabled')).toBe(false);
  });

  test('a run without warnings leaves the notice line clear', async () => {
    const { onNotice } = renderSection(fakeBridge());
    fireEvent.click(exportButton());
    await waitFor(() => expect(downloadBytes).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(exportButton().hasAttribute('disabled')).toBe(false));
    expect(onNotice.mock.calls).toEqual([[null]]);
  });
});

describe('copying and the preview', () => {
  test.each([
    [
      'answers its notice',
      () => Promise.resolve('Copied selection as PNG (2x).'),
      'Copied selection as PNG (2x).',
    ],
    [
      'fails with its message',
      () => Promise.reject(new Error('Write permission denied.')),
      'Write permission denied.',
    ],
  ])('Copy PNG %s', async (_, copy, notice) => {
    vi.mocked(copySelectionAsPng).mockImplementationOnce(copy);
    const bridge = fakeBridge();
    const { onNotice } = renderSection(bridge);
    click('Copy PNG');
    await waitFor(() => expect(onNotice).toHaveBeenCalledWith(notice));
    expect(copySelectionAsPng).toHaveBeenCalledWith(bridge);
  });

  test('Copy SVG puts the SVG text on the clipboard', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const { onNotice } = renderSection(fakeBridge({ svg: () => ({ svg: '<svg id="a"/>', warnings: [] }) }));
    click('Copy SVG');
    await waitFor(() => expect(onNotice).toHaveBeenCalledWith('Copied selection as SVG.'));
    expect(writeText).toHaveBeenCalledWith('<svg id="a"/>');
  });

  test('the preview is closed at first and made again when the selection changes', async () => {
    let content = '<svg id="first"/>';
    const bridge = fakeBridge({ svg: () => ({ svg: content, warnings: [] }) });
    const { rerender, onNotice } = renderSection(bridge);
    const toggle = screen.getByRole('button', { name: 'Preview' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(bridge.exportSelectedSvg).not.toHaveBeenCalled();

    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('Generating preview…')).toBeTruthy();
    const image = () => screen.findByRole<HTMLImageElement>('img', { name: 'Export preview' });
    expect((await image()).src).toBe(`data:${SVG_CONTENT_TYPE},${encodeURIComponent('<svg id="first"/>')}`);

    content = '<svg id="second"/>';
    rerender(<ExportSection bridge={bridge} layerName="Icon" onNotice={onNotice} />);
    expect(screen.getByText('Generating preview…')).toBeTruthy();
    expect((await image()).src).toContain(encodeURIComponent('<svg id="second"/>'));

    fireEvent.click(toggle);
    expect(screen.queryByRole('img')).toBeNull();
  });
});
