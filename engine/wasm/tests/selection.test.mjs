// The selection commands and the clipboard on the JavaScript surface.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

const loaderUrl = new URL('../../../build/wasm/tavro-engine.mjs', import.meta.url);
const { loadTavroEngine } = await import(loaderUrl);

const engineError = (message) => (error) => {
  assert.equal(Object.getPrototypeOf(error), Error.prototype, `not a plain Error: ${error}`);
  assert.equal(error.message, message);
  return true;
};

let api;
before(async () => {
  api = await loadTavroEngine();
});

// An engine with 10 by 10 rectangles whose left edges are at the given x
// (top edge 0); returns the engine and the rectangles' ids, bottom first.
async function withRects(...xs) {
  const engine = await api.TavroEngine.create(null, 1024, 768, 1);
  for (const x of xs) engine.create_rectangle(x, 0, 10, 10, 0.5, 0.5, 0.5, 1);
  return { engine, ids: topIds(engine) };
}

const layers = (engine) => JSON.parse(engine.get_layer_range_json(0, 1000));
const props = (engine) => JSON.parse(engine.get_selected_node_props_json());
// Ids of the page root's children, bottom first.
const topIds = (engine) =>
  layers(engine)
    .filter((row) => row.depth === 0)
    .sort((a, b) => a.index - b.index)
    .map((row) => row.id);
// The tree with every node's place.
const pageState = (engine) => engine.get_layer_range_json(0, 1000) + engine.get_page_node_bounds_json();

function select(engine, ids) {
  engine.clear_selection();
  for (const id of ids) engine.select_node_by_id(id, true);
}

describe('selection commands', () => {
  test('each command is one undo step', async () => {
    const commands = [
      ['delete_selected', (e) => e.delete_selected()],
      ['duplicate_selected', (e) => e.duplicate_selected()],
      ['group_selected', (e) => e.group_selected()],
      ['frame_selection', (e) => e.frame_selection()],
      ['align_selected', (e) => e.align_selected(3)],
      ['bring_selected_to_front', (e) => e.bring_selected_to_front()],
      ['send_selected_to_back', (e) => e.send_selected_to_back()],
      ['nudge_selected', (e) => e.nudge_selected(1, 10)],
    ];
    for (const [name, run] of commands) {
      const { engine, ids } = await withRects(0, 50, 100);
      engine.set_node_position_by_id(ids[2], 100, 40);
      select(engine, [ids[0], ids[2]]);
      const start = pageState(engine);
      engine.drain_events();
      run(engine);
      assert.notEqual(engine.drain_events(), 0, name);
      assert.notEqual(pageState(engine), start, name);
      assert.equal(engine.undo(), true, name);
      assert.equal(pageState(engine), start, name);
      engine.free();
    }
  });

  test('duplicating a node at (0, 0) selects only the copy at (20, 20)', async () => {
    const { engine, ids } = await withRects(0);
    select(engine, ids);
    engine.duplicate_selected();
    const copy = props(engine);
    assert.equal(copy.selectedCount, 1);
    assert.notEqual(copy.id, ids[0]);
    assert.deepEqual([copy.x, copy.y], [20, 20]);
    engine.free();
  });

  test('group, ungroup and frame', async () => {
    const { engine, ids } = await withRects(0, 50);
    select(engine, ids);
    engine.group_selected();
    assert.equal(props(engine).kind, 3);
    assert.deepEqual(topIds(engine).length, 1);
    engine.ungroup_selected();
    assert.deepEqual(topIds(engine), ids);
    engine.frame_selection();
    const frame = props(engine);
    assert.equal(frame.kind, 4);
    assert.deepEqual([frame.x, frame.y, frame.width, frame.height], [0, 0, 60, 10]);
    assert.throws(() => engine.ungroup_selected(), engineError(`cannot ungroup non-group node: ${frame.id}`));
    engine.free();
  });

  test('distributing centres at 0, 10 and 100 moves the middle one to 50', async () => {
    const { engine, ids } = await withRects(-5, 5, 95);
    select(engine, ids);
    engine.align_selected(6);
    select(engine, [ids[1]]);
    assert.equal(props(engine).x, 45);
    engine.free();
  });

  test('bring to front and send to back', async () => {
    const { engine, ids } = await withRects(0, 10, 20);
    select(engine, [ids[0]]);
    engine.bring_selected_to_front();
    assert.deepEqual(topIds(engine), [ids[1], ids[2], ids[0]]);
    select(engine, [ids[2]]);
    engine.send_selected_to_back();
    assert.deepEqual(topIds(engine), [ids[2], ids[1], ids[0]]);
    engine.free();
  });

  test('nudge moves by document units and refuses non-finite distances', async () => {
    const { engine, ids } = await withRects(5);
    select(engine, ids);
    engine.nudge_selected(1, 10);
    assert.deepEqual([props(engine).x, props(engine).y], [6, 10]);
    assert.throws(() => engine.nudge_selected(NaN, 0), engineError('invalid transform: non-finite values'));
    engine.free();
  });
});

describe('clipboard', () => {
  test('copy returns the clipboard bytes; paste without bytes pastes the engine clipboard', async () => {
    const { engine, ids } = await withRects(0);
    select(engine, ids);
    const bytes = engine.copy_selection();
    assert.ok(bytes instanceof Uint8Array);
    assert.deepEqual([...bytes.slice(0, 8)], [0x54, 0x43, 0x4c, 0x49, 0x50, 0, 3, 0]);
    engine.paste_clipboard();
    engine.paste_clipboard(undefined);
    const pasted = topIds(engine);
    assert.equal(pasted.length, 3);
    for (const id of pasted.slice(1)) {
      select(engine, [id]);
      assert.deepEqual([props(engine).x, props(engine).y], [20, 20]);
    }
    engine.free();
  });

  test('cut deletes; its bytes paste into another engine', async () => {
    const { engine, ids } = await withRects(0, 30);
    select(engine, [ids[1]]);
    const bytes = engine.cut_selection();
    assert.deepEqual(topIds(engine), [ids[0]]);
    const other = await api.TavroEngine.create(null, 800, 600, 1);
    other.paste_clipboard(bytes);
    assert.deepEqual([props(other).x, props(other).y], [50, 20]);
    engine.free();
    other.free();
  });

  test('bad bytes throw the file error text and change nothing', async () => {
    const { engine, ids } = await withRects(0);
    select(engine, ids);
    const good = engine.copy_selection();
    const changed = (at, xor) => {
      const bytes = good.slice();
      bytes[at] ^= xor;
      return bytes;
    };
    const cases = [
      ['version 4', changed(6, 3 ^ 4), 'invalid .tavro magic header'],
      ['one payload byte flipped', changed(20, 1), 'integrity check failed (CRC32 mismatch)'],
      ['too short', good.slice(0, 15), 'invalid .tavro magic header'],
      ['one byte more', new Uint8Array([...good, 0]), 'truncated file or unexpected end of input'],
    ];
    const start = pageState(engine);
    for (const [name, bytes, message] of cases) {
      assert.throws(() => engine.paste_clipboard(bytes), engineError(message), name);
      assert.equal(pageState(engine), start, name);
    }
    engine.free();
  });
});
