// A document at the size limits opens, saves, autosaves and copies in the
// WebAssembly module: 260 text layers of 2,000,000 bytes each (520 MB of
// text, inside the 512 MiB raw payload limit), packed by LZ4 into a file of
// about 2 MB. Whatever opens must also be saved, or the user's work is
// stranded in a tab that can never write it out.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const loaderUrl = new URL('../../../build/wasm/tavro-engine.mjs', import.meta.url);
const { loadTavroEngine } = await import(loaderUrl);

const LAYERS = 260;
const CONTENT_BYTES = 2_000_000;
const DEFAULT_TEXT = new TextEncoder().encode('Type something');

function varint(n) {
  const out = [];
  while (n >= 0x80) {
    out.push((n & 0x7f) | 0x80);
    n = Math.floor(n / 128);
  }
  out.push(n);
  return out;
}

// Offsets of the encoded default text (its length byte, then its bytes).
function findDefaultText(bytes) {
  const found = [];
  for (let i = 0; i + DEFAULT_TEXT.length < bytes.length; i += 1) {
    if (bytes[i] !== DEFAULT_TEXT.length) continue;
    let match = true;
    for (let k = 0; k < DEFAULT_TEXT.length && match; k += 1) match = bytes[i + 1 + k] === DEFAULT_TEXT[k];
    if (match) found.push(i);
  }
  return found;
}

// The payload of `small`, each default text replaced by CONTENT_BYTES of 'a'.
function inflate(small) {
  const at = findDefaultText(small);
  assert.equal(at.length, LAYERS);
  const length = varint(CONTENT_BYTES);
  const out = new Uint8Array(
    small.length + at.length * (length.length + CONTENT_BYTES - 1 - DEFAULT_TEXT.length),
  );
  let from = 0;
  let to = 0;
  for (const i of at) {
    out.set(small.subarray(from, i), to);
    to += i - from;
    out.set(length, to);
    to += length.length;
    out.fill(0x61, to, to + CONTENT_BYTES);
    to += CONTENT_BYTES;
    from = i + 1 + DEFAULT_TEXT.length;
  }
  out.set(small.subarray(from), to);
  return out;
}

test('a document of 520 MB of text opens, saves, autosaves and copies', async () => {
  const api = await loadTavroEngine();
  let file;
  {
    const author = await api.TavroEngine.create(null, 1600, 1000, 1);
    // Text boxes of 140 x 24 on a grid they do not overlap: the Text tool
    // pressed on an existing text edits it rather than making another.
    for (let i = 0; i < LAYERS; i += 1) {
      author.set_tool(7);
      author.on_pointer_down(20 + (i % 10) * 150, 20 + Math.floor(i / 10) * 30, 0, false, false, false);
      author.on_pointer_up();
    }
    const payload = inflate(author.extract_raw_snapshot());
    author.free();
    assert.ok(payload.length > 520_000_000 && payload.length < 512 * 1024 * 1024, `${payload.length}`);
    file = api.worker_package_tavro(payload, 1);
  }
  assert.ok(file.length < 4_000_000, `${file.length}`);

  const engine = await api.TavroEngine.create(null, 1600, 1000, 1);
  engine.open_tavro(file);
  assert.equal(JSON.parse(engine.get_layer_range_json(0, 1000)).length, LAYERS);
  file = null;
  // Saved and autosaved twice over: the file, and the raw payload the
  // persistence worker packs, while the previous ones are still held.
  const saved = [engine.save_tavro(true), engine.save_tavro(true)];
  assert.equal(saved[1].length, saved[0].length);
  const raw = [engine.extract_raw_snapshot(), engine.extract_raw_snapshot()];
  assert.ok(raw[1].length > 520_000_000);
  const packed = api.worker_package_tavro(raw[0], 1);
  // Stored, the file would be larger than any file that can be opened: it
  // is refused rather than written.
  assert.throws(
    () => engine.save_tavro(false),
    /^Error: payload exceeds security limit: \d+ > 268435456 bytes$/,
  );
  engine.select_all();
  assert.ok(engine.copy_selection().length > 520_000_000);
  engine.free();

  // What the autosave wrote opens again.
  const recovered = await api.TavroEngine.create(null, 1600, 1000, 1);
  recovered.open_tavro(packed);
  assert.equal(JSON.parse(recovered.get_layer_range_json(0, 1000)).length, LAYERS);
  recovered.free();
});
