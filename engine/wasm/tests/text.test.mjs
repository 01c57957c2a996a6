// Text through the JavaScript surface in the WebAssembly build, which
// compiles its own FreeType, HarfBuzz and FriBidi: font registration, typing
// in several scripts, clusters and the laid-out box, as the editor calls them.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const loaderUrl = new URL('../../../build/wasm/tavro-engine.mjs', import.meta.url);
const { loadTavroEngine } = await import(loaderUrl);

const FONTS = [
  '/usr/share/fonts/opentype/inter/Inter-Regular.otf',
  '/usr/share/fonts/opentype/inter/Inter-Bold.otf',
  '/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf',
  '/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf',
];
const TEXT_TOOL = 7;

let api;
before(async () => {
  api = await loadTavroEngine();
});

async function engineWithFonts() {
  const engine = await api.TavroEngine.create(null, 800, 600, 1);
  for (const path of FONTS) engine.register_font_bytes(readFileSync(path), 0, '');
  return engine;
}

/** A text box made with the Text tool, its placeholder replaced by `text`. */
function typeText(engine, text) {
  engine.set_tool(TEXT_TOOL);
  engine.on_pointer_down(400, 300, 0, false, false, false);
  engine.on_pointer_up();
  engine.text_insert(text);
  return JSON.parse(engine.get_selected_node_props_json());
}

test('fonts register with their names, and bad bytes are refused with the message', async () => {
  const engine = await engineWithFonts();
  const families = JSON.parse(engine.get_font_families_json()).map((f) => f.family);
  assert.deepEqual(families, ['Inter', 'Noto Sans Arabic', 'Noto Color Emoji']);
  assert.throws(() => engine.register_font_bytes(new Uint8Array(0), 0, ''), /^Error: empty font binary$/);
  assert.throws(() => engine.register_font_bytes(new Uint8Array(64), 0, ''), /invalid or corrupted font file: /);
  engine.free();
});

test('typed text sizes its box in every script, emoji included', async () => {
  const engine = await engineWithFonts();
  const boxes = {};
  for (const [name, text] of [
    ['latin', 'Hello'],
    ['arabic', 'مرحبا'],
    ['emoji', 'Hi 👨‍👩‍👧 🇫🇷'],
  ]) {
    const props = typeText(engine, text);
    engine.exit_text_editing();
    boxes[name] = props;
  }
  for (const [name, box] of Object.entries(boxes)) {
    assert.ok(box.width > 10 && box.width < 200, `${name} width ${box.width}`);
    assert.ok(box.height > 15 && box.height < 40, `${name} height ${box.height}`);
  }
  engine.free();
});

test('backspace takes a whole emoji sequence, and the edit is one undo step', async () => {
  const engine = await engineWithFonts();
  typeText(engine, 'a👨‍👩‍👧');
  engine.text_backspace();
  engine.text_select_all();
  assert.equal(engine.text_get_selected(), 'a');
  engine.text_composition_update('ni');
  engine.text_composition_end('你');
  engine.text_select_all();
  assert.equal(engine.text_get_selected(), '你');
  assert.equal(engine.cancel_interaction(), true);
  assert.equal(engine.is_editing_text(), false);
  assert.equal(engine.undo(), true);
  engine.set_tool(0);
  engine.on_double_click(401, 305);
  assert.equal(engine.is_editing_text(), true);
  engine.text_select_all();
  assert.equal(engine.text_get_selected(), 'Type something');
  engine.free();
});
