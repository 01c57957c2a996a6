// Draws a known scene with the engine on a WebGL 2 canvas and publishes the
// pixels it read back as window.tavroRenderResult.
import { loadTavroEngine } from './tavro-engine.mjs';

const canvas = document.getElementById('canvas');

// The canvas pixels as [r, g, b] at a few points, copied out the way the
// editor copies clean frames (drawImage onto a 2D canvas).
function sample(points) {
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const ctx = copy.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(canvas, 0, 0);
  const out = {};
  for (const [name, x, y] of points) {
    const d = ctx.getImageData(x, y, 1, 1).data;
    out[name] = [d[0], d[1], d[2]];
  }
  return out;
}

const POINTS = [
  ['background', 5, 5],
  ['rect', 60, 50],
  ['ellipse', 165, 25],
  ['ellipseCorner', 151, 11],
];

function thrownText(f) {
  try {
    f();
    return null;
  } catch (error) {
    return String(error?.message ?? error);
  }
}

// A w x h PNG, red on its left half and blue on its right, encoded by the
// browser.
async function halves(w, h) {
  const image = new OffscreenCanvas(w, h);
  const ctx = image.getContext('2d');
  ctx.fillStyle = '#ff0000';
  ctx.fillRect(0, 0, w / 2, h);
  ctx.fillStyle = '#0000ff';
  ctx.fillRect(w / 2, 0, w - w / 2, h);
  return new Uint8Array(await (await image.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

// An image layer covering the whole canvas in each scale mode (0 Fill,
// 1 Fit, 2 Crop, 3 Tile), sampled along the middle row.
async function imageFills(engine) {
  const cases = [
    ['fill', 40, 20, 0],
    ['fillSquare', 20, 20, 0],
    ['fit', 20, 20, 1],
    ['crop', 20, 20, 2],
    ['tile', 20, 20, 3],
  ];
  const out = {};
  for (const [name, w, h, mode] of cases) {
    engine.new_document('Images');
    engine.reset_camera();
    engine.import_image_bytes('i.png', await halves(w, h), -100, -50);
    engine.set_node_size_by_id(JSON.parse(engine.get_selected_node_props_json()).id, 200, 100);
    engine.update_selected_fill_image(0, mode, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, true);
    engine.clear_selection();
    engine.force_render();
    out[name] = sample([5, 25, 50, 60, 85, 95, 105, 115, 125, 140, 150, 175, 195].map((x) => [x, x, 50]));
  }
  return out;
}

async function check() {
  const { TavroEngine } = await loadTavroEngine();
  const engine = await TavroEngine.create(canvas, 200, 100, 1);
  try {
    const result = { backend: engine.backend_name() };
    // The camera looks at (0, 0): document (x, y) is canvas (x + 100, y + 50).
    engine.create_rectangle(-50, -25, 60, 50, 1, 0, 0, 1);
    engine.create_ellipse(50, -40, 30, 30, 0, 0, 1, 1);
    engine.clear_selection();
    result.first = engine.render_if_needed();
    result.second = engine.render_if_needed();
    result.pixels = sample(POINTS);

    // A clean frame of the ellipse's region fills the canvas height with it.
    result.clean = engine.render_clean_region_frame(50, -40, 80, -10, '', '');
    result.cleanPixels = sample([['centre', 100, 50], ['left', 20, 50]]);
    engine.force_render();

    // Device loss: the frame fails with the engine's text; once the browser
    // gives the context back, reinitialising draws again.
    const gl = canvas.getContext('webgl2');
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) {
      const lost = new Promise((resolve) => canvas.addEventListener('webglcontextlost', resolve, { once: true }));
      lose.loseContext();
      engine.pan(1, 0);
      result.lostError = thrownText(() => engine.render_if_needed());
      await lost;
      // The browser decides whether the context may come back only after
      // every listener has run.
      await new Promise((resolve) => setTimeout(resolve, 0));
      const restored = new Promise((resolve) => canvas.addEventListener('webglcontextrestored', resolve, { once: true }));
      lose.restoreContext();
      await restored;
      await engine.reinitialize_renderer();
      engine.pan(-1, 0);
      result.afterRecovery = engine.render_if_needed();
      result.recoveredPixels = sample(POINTS);
    }
    // Layers on the WebGL canvas: effects.tavro holds a black and a white
    // half, a red square in Difference mode across both, and a blue card
    // with a blurred black drop shadow on the white half.
    const file = new Uint8Array(await (await fetch('./effects.tavro')).arrayBuffer());
    engine.open_tavro(file);
    engine.reset_camera();
    engine.force_render();
    result.effects = sample([
      ['differenceOnBlack', 70, 25],
      ['differenceOnWhite', 130, 25],
      ['card', 131, 51],
      ['shadow', 150, 78],
      ['white', 190, 95],
    ]);

    result.images = await imageFills(engine);

    engine.dispose();
    result.afterDispose = engine.render_if_needed();
    return result;
  } finally {
    engine.free();
  }
}

window.tavroRenderResult = check().then(
  (result) => result,
  (error) => ({ error: String(error?.stack ?? error) }),
);
