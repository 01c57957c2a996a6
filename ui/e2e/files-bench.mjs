// Figures of the editor's file flows in headless Chromium (the built
// ui/dist):
//   - Save and Open of a page of 100,000 nodes through the editor's flows:
//     Save from the call to the bytes written into the file the save picker
//     gave (the snapshot, the persistence worker's packaging, the write);
//     Open from the call to the document being in the engine (the picked
//     file's read, the engine's open);
//   - PNG export of a region 4,000 pixels on its longer side, split into the clean
//     render, the read-back of the canvas into the output image, and the
//     encoding.
//   make ui && node ui/e2e/files-bench.mjs [runs]
import { launchChromium } from '../../tools/browser.mjs';
import { newPage, openEditor, serveEditor } from './editorPage.mjs';

const runs = Number(process.argv[2] ?? 5);
const server = await serveEditor();
const browser = await launchChromium();

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const ms = (v) => `${v.toFixed(0)} ms`;

try {
  const page = await newPage(browser, { viewport: { width: 1440, height: 900 } });
  await openEditor(page, server);
  // File pickers that hand the flows an in-memory file, so that the figures are the editor's and not a dialog's.
  await page.evaluate(() => {
    window.__file = new Uint8Array(0);
    const handle = {
      name: 'Bench.tavro',
      getFile: () => Promise.resolve(new File([window.__file], 'Bench.tavro')),
      createWritable: () =>
        Promise.resolve({
          write: (data) => {
            window.__file = new Uint8Array(data);
            return Promise.resolve();
          },
          close: () => Promise.resolve(),
        }),
    };
    window.showSaveFilePicker = () => Promise.resolve(handle);
    window.showOpenFilePicker = () => Promise.resolve([handle]);
    window.__TAVRO_EDITOR__.generateBenchmark(0, 100000);
  });
  const timings = await page.evaluate(async (n) => {
    const bridge = window.__TAVRO_EDITOR__;
    const save = [];
    const open = [];
    for (let i = 0; i < n; i++) {
      let started = performance.now();
      await bridge.saveDocument({ askLocation: true });
      save.push(performance.now() - started);
      started = performance.now();
      await bridge.openDocument();
      open.push(performance.now() - started);
    }
    return {
      save,
      open,
      bytes: window.__file.length,
      nodes: bridge.getLayerView(0, 1, { collapsed: [] }).total,
    };
  }, runs);
  console.log(
    `page of ${timings.nodes} nodes (a flat page from generate_benchmark), file ${timings.bytes} bytes`,
  );
  console.log('| flow | runs | median | max |');
  console.log('|---|---|---|---|');
  console.log(`| Save | ${runs} | ${ms(median(timings.save))} | ${ms(Math.max(...timings.save))} |`);
  console.log(`| Open | ${runs} | ${ms(median(timings.open))} | ${ms(Math.max(...timings.open))} |`);

  // The page's content exported at the scale that makes its longer side 4,000 pixels. The engine and canvas
  // calls are timed around the export.
  const exportTimings = await page
    .evaluate(async (n) => {
      const bridge = window.__TAVRO_EDITOR__;
      bridge.clearDocument();
      bridge.generateBenchmark(1, 1000);
      bridge.clearSelection();
      const top = bridge.getPageNodeBounds().filter((b) => b.depth === 0 && b.visible);
      const width = Math.max(...top.map((b) => b.maxX)) - Math.min(...top.map((b) => b.minX));
      const height = Math.max(...top.map((b) => b.maxY)) - Math.min(...top.map((b) => b.minY));
      const scale = Math.min(8, 4000 / Math.max(width, height));
      const canvasProto = HTMLCanvasElement.prototype;
      const realToBlob = canvasProto.toBlob;
      const realDrawImage = CanvasRenderingContext2D.prototype.drawImage;
      const realRender = bridge.renderCleanRegionFrame.bind(bridge);
      const spent = { render: 0, readBack: 0, encode: 0 };
      bridge.renderCleanRegionFrame = (...args) => {
        const started = performance.now();
        try {
          return realRender(...args);
        } finally {
          spent.render += performance.now() - started;
        }
      };
      CanvasRenderingContext2D.prototype.drawImage = function (...args) {
        const started = performance.now();
        try {
          return realDrawImage.apply(this, args);
        } finally {
          spent.readBack += performance.now() - started;
        }
      };
      canvasProto.toBlob = function (callback, ...rest) {
        const started = performance.now();
        return realToBlob.call(
          this,
          (blob) => {
            spent.encode += performance.now() - started;
            callback(blob);
          },
          ...rest,
        );
      };
      const results = [];
      for (let i = 0; i < n; i++) {
        spent.render = spent.readBack = spent.encode = 0;
        const started = performance.now();
        const raster = await bridge.exportSelectedRaster('png', scale);
        results.push({
          whole: performance.now() - started,
          ...spent,
          width: raster.width,
          height: raster.height,
        });
      }
      return results;
    }, runs)
    .catch((error) => ({ error: String(error) }));
  if ('error' in exportTimings) {
    console.log(`\nPNG export: ${exportTimings.error}`);
  } else {
    const pick = (key) => exportTimings.map((t) => t[key]);
    const [first] = exportTimings;
    console.log(`\nPNG export of ${first.width} x ${first.height} pixels`);
    console.log('| part | runs | median | max |');
    console.log('|---|---|---|---|');
    for (const [label, key] of [
      ['whole export', 'whole'],
      ['clean render (render_clean_region_frame)', 'render'],
      ['read-back into the output image (drawImage)', 'readBack'],
      ['PNG encoding (toBlob)', 'encode'],
    ])
      console.log(`| ${label} | ${runs} | ${ms(median(pick(key)))} | ${ms(Math.max(...pick(key)))} |`);
  }
} finally {
  await browser.close();
  await server.close();
}
