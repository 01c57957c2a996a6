// The engine's JavaScript surface as the editor sees it: loading, creation,
// value conversions, error texts and the call guard.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

const loaderUrl = new URL('../../../build/wasm/tavro-engine.mjs', import.meta.url);
const wasmUrl = new URL('../../../build/wasm/tavro-engine-module.wasm', import.meta.url);
const { loadTavroEngine } = await import(loaderUrl);

const PAGE_KEYS = ['id', 'name', 'active', 'nodeCount'];
const LAYER_KEYS = [
  'id',
  'name',
  'depth',
  'kind',
  'visible',
  'locked',
  'selected',
  'children',
  'isComponent',
];
const FREED = 'TavroEngine has been freed';
const BUSY = 'TavroEngine is in use (re-entrant call refused)';

// A plain Error with exactly this message (not embind's own error types).
const engineError = (message) => (error) => {
  assert.equal(Object.getPrototypeOf(error), Error.prototype, `not a plain Error: ${error}`);
  assert.equal(error.message, message);
  return true;
};

const snapshot = (engine) => ({
  pages: engine.get_pages_json(),
  layers: engine.get_layer_range_json(0, 1000),
});

let api;
before(async () => {
  api = await loadTavroEngine();
});

async function newEngine() {
  return api.TavroEngine.create(null, 1024, 768, 2);
}

describe('loading', () => {
  const sources = [
    ['the file next to the loader', () => ({})],
    ['bytes given by the caller', async () => ({ wasmBinary: await readFile(wasmUrl) })],
    ['a URL given by the caller', () => ({ wasmUrl: wasmUrl.href })],
  ];
  for (const [name, options] of sources) {
    test(`loads from ${name}`, async () => {
      const loaded = await loadTavroEngine(await options());
      assert.deepEqual(Object.keys(loaded).sort(), ['FrameMetrics', 'TavroEngine', 'worker_package_tavro']);
      assert.equal(typeof loaded.worker_package_tavro, 'function');
      const engine = await loaded.TavroEngine.create(null, 10, 10, 1);
      assert.equal(engine.backend_name(), 'None');
      engine.free();
    });
  }

  test('FrameMetrics records are released with free()', () => {
    const metrics = new api.FrameMetrics();
    metrics.free();
    assert.equal(metrics.isDeleted(), true);
  });

  test('get_metrics gives a record of the document, the history and the module', async () => {
    const engine = await newEngine();
    engine.create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
    let metrics = engine.get_metrics();
    assert.equal(metrics.has_unsaved_changes, true);
    assert.equal(metrics.undo_count, 1);
    assert.equal(metrics.total_document_nodes, 1);
    assert.equal(typeof metrics.document_revision, 'bigint');
    assert.ok(metrics.document_revision > metrics.saved_revision);
    assert.ok(Number.isNaN(metrics.gpu_time_ms));
    assert.equal(metrics.gpu_timing_supported, false);
    assert.ok(metrics.wasm_memory_bytes >= 16n * 1024n * 1024n, `${metrics.wasm_memory_bytes}`);
    engine.mark_saved(metrics.document_revision);
    metrics.free();
    metrics = engine.get_metrics();
    assert.equal(metrics.has_unsaved_changes, false);
    metrics.free();
    assert.deepEqual(Object.keys(JSON.parse(engine.get_layout_diagnostics_json())).length, 8);
    assert.equal(JSON.parse(engine.get_design_system_diagnostics_json()).componentCount, 0);
    engine.free();
  });
});

describe('creation', () => {
  test('create is asynchronous', async () => {
    const pending = api.TavroEngine.create(null, 800, 600, 1);
    assert.ok(pending instanceof Promise);
    (await pending).free();
  });

  for (const canvas of [null, undefined]) {
    test(`canvas ${canvas} gives a headless engine that never draws`, async () => {
      const engine = await api.TavroEngine.create(canvas, 800, 600, 1);
      assert.equal(engine.backend_name(), 'None');
      assert.equal(engine.render_if_needed(), false);
      assert.equal(engine.render_clean_region_frame(0, 0, 100, 100, '[]', '[]'), false);
      assert.equal(engine.render_clean_thumbnail_frame(), false);
      engine.free();
    });
  }

  test('a canvas without WebGL 2 rejects with the adapter error', async () => {
    const noWebGl = { getContext: () => null };
    for (const canvas of [noWebGl, {}]) {
      await assert.rejects(
        api.TavroEngine.create(canvas, 800, 600, 1),
        engineError('no compatible GPU adapter found (WebGPU / WebGL2 unsupported)'),
      );
    }
  });
});

describe('read-outs and values', () => {
  test('a new document has one page, keys in the engine order', async () => {
    const engine = await newEngine();
    const pages = JSON.parse(engine.get_pages_json());
    assert.equal(pages.length, 1);
    assert.deepEqual(Object.keys(pages[0]), PAGE_KEYS);
    assert.match(pages[0].id, /^[1-9][0-9]*$/);
    engine.free();
  });

  test('create_rectangle returns a BigInt handle and adds a layer row', async () => {
    const engine = await newEngine();
    const node = engine.create_rectangle(10, 20, 100, 50, 0.2, 0.4, 0.6, 1);
    assert.equal(typeof node, 'bigint');
    const rows = JSON.parse(engine.get_layer_range_json(0, 100));
    assert.equal(rows.length, 1);
    assert.deepEqual(Object.keys(rows[0]).slice(0, LAYER_KEYS.length), LAYER_KEYS);
    assert.match(rows[0].id, /^[1-9][0-9]*$/);
    engine.free();
  });

  test('a BigInt handle goes back into the engine', async () => {
    const engine = await newEngine();
    const node = engine.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1);
    engine.remove_node(node);
    assert.deepEqual(JSON.parse(engine.get_layer_range_json(0, 100)), []);
    engine.free();
  });

  test('text goes in and out as UTF-8', async () => {
    const engine = await newEngine();
    engine.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1);
    const [row] = JSON.parse(engine.get_layer_range_json(0, 1));
    const name = 'Ünïcødé ✓ 矩形';
    engine.rename_node(row.id, name);
    assert.equal(JSON.parse(engine.get_layer_range_json(0, 1))[0].name, name);
    engine.free();
  });

  test('drain_events reports changes once', async () => {
    const engine = await newEngine();
    engine.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1);
    const flags = engine.drain_events();
    assert.equal(typeof flags, 'number');
    assert.notEqual(flags, 0);
    assert.equal(engine.drain_events(), 0);
    engine.free();
  });
});

describe('engine errors', () => {
  const cases = [
    ['an id that is not a number', (e) => e.rename_node('abc', 'x'), 'invalid stable id: abc'],
    ['a node handle never issued', (e) => e.remove_node(123n), 'invalid node id: 123'],
    [
      'deleting the only page',
      (e) => e.delete_page(JSON.parse(e.get_pages_json())[0].id),
      'cannot delete the last remaining page in a document',
    ],
  ];
  for (const [name, call, message] of cases) {
    test(`${name} throws "${message}" and changes nothing`, async () => {
      const engine = await newEngine();
      engine.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1);
      engine.drain_events();
      const before = snapshot(engine);
      assert.throws(() => call(engine), engineError(message));
      assert.deepEqual(snapshot(engine), before);
      assert.equal(engine.drain_events(), 0);
      // The failure leaves the engine usable.
      assert.equal(typeof engine.create_rectangle(0, 0, 1, 1, 0, 0, 0, 1), 'bigint');
      engine.free();
    });
  }
});

describe('call guard', () => {
  // Calls made where the guard must refuse them, each with a harmless effect
  // if it were let through.
  const calls = [
    ['a read-out', (e) => e.get_pages_json()],
    ['an edit', (e) => e.create_rectangle(0, 0, 5, 5, 0, 0, 0, 1)],
    ['drain_events', (e) => e.drain_events()],
    ['free', (e) => e.free()],
    ['delete', (e) => e.delete()],
  ];

  for (const [name, call] of calls) {
    test(`${name} after free is refused`, async () => {
      const engine = await newEngine();
      engine.free();
      assert.throws(() => call(engine), engineError(FREED));
    });

    test(`${name} during a call of the same engine is refused and changes nothing`, async () => {
      const engine = await newEngine();
      engine.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1);
      const before = snapshot(engine);
      let refusal;
      engine._call_while_busy(() => {
        try {
          call(engine);
        } catch (error) {
          refusal = error;
        }
      });
      assert.ok(refusal, 'the re-entrant call went through');
      engineError(BUSY)(refusal);
      assert.deepEqual(snapshot(engine), before);
      assert.equal(engine.backend_name(), 'None');
      engine.free();
    });
  }

  test('another engine may be used during a call', async () => {
    const [outer, inner] = [await newEngine(), await newEngine()];
    let handle;
    outer._call_while_busy(() => {
      handle = inner.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1);
    });
    assert.equal(typeof handle, 'bigint');
    assert.equal(JSON.parse(inner.get_layer_range_json(0, 10)).length, 1);
    outer.free();
    inner.free();
  });

  test('freeing one engine leaves the others working', async () => {
    const [first, second] = [await newEngine(), await newEngine()];
    first.free();
    assert.equal(typeof second.create_rectangle(0, 0, 10, 10, 1, 1, 1, 1), 'bigint');
    second.free();
  });

  test('an exception from a callback leaves the engine usable', async () => {
    const engine = await newEngine();
    const thrown = new RangeError('from the callback');
    assert.throws(
      () =>
        engine._call_while_busy(() => {
          throw thrown;
        }),
      (error) => error === thrown,
    );
    assert.equal(engine.backend_name(), 'None');
    engine.free();
  });
});

describe('history', () => {
  test('undo and redo step through commands and report as booleans', async () => {
    const engine = await newEngine();
    const empty = snapshot(engine);
    assert.equal(engine.can_undo(), false);
    assert.equal(engine.undo(), false);
    engine.create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
    const one = snapshot(engine);
    assert.equal(engine.can_undo(), true);
    assert.equal(engine.undo(), true);
    assert.deepEqual(snapshot(engine), empty);
    assert.equal(engine.redo(), true);
    assert.deepEqual(snapshot(engine), one);
    engine.free();
  });

  test('a transaction is one step; commit without one throws the history text', async () => {
    const engine = await newEngine();
    engine.begin_transaction('Tidy up selection');
    engine.create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
    engine.create_ellipse(20, 0, 10, 10, 0, 1, 0, 1);
    engine.commit_transaction();
    assert.equal(JSON.parse(engine.get_layer_range_json(0, 10)).length, 2);
    engine.undo();
    assert.equal(JSON.parse(engine.get_layer_range_json(0, 10)).length, 0);
    assert.throws(() => engine.commit_transaction(), engineError('no active transaction'));
    assert.throws(() => engine.cancel_transaction(), engineError('no active transaction'));
    engine.mark_saved(7n);
    engine.mark_autosaved(7n);
    engine.free();
  });
});

describe('files', () => {
  test('a saved document opens in another engine; bytes cross as Uint8Array', async () => {
    const engine = await newEngine();
    engine.create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
    engine.rename_document('Round trip');
    const file = engine.save_tavro(1);
    assert.ok(file instanceof Uint8Array);
    const other = await newEngine();
    other.open_tavro(file);
    assert.equal(other.get_document_name(), 'Round trip');
    assert.deepEqual(snapshot(other), snapshot(engine));
    const v1 = api.worker_package_tavro(engine.extract_raw_snapshot(), 1);
    const third = await newEngine();
    third.open_tavro(v1);
    assert.deepEqual(snapshot(third), snapshot(engine));
    const broken = file.slice();
    broken[0] = 0;
    assert.throws(() => other.open_tavro(broken), engineError('invalid .tavro magic header'));
    for (const e of [engine, other, third]) e.free();
  });

  test('a checkpoint and the journal after it recover the document', async () => {
    const engine = await newEngine();
    engine.create_rectangle(0, 0, 10, 10, 1, 0, 0, 1);
    const checkpoint = engine.create_checkpoint();
    engine.drain_journal_bytes();
    engine.create_ellipse(20, 20, 10, 10, 0, 1, 0, 1);
    engine.undo();
    engine.redo();
    const journal = engine.drain_journal_bytes();
    assert.ok(journal instanceof Uint8Array);
    assert.deepEqual([...journal.subarray(0, 4)], [...Buffer.from('TJR1')]);
    assert.equal(engine.drain_journal_bytes().length, 0, 'drained once');
    const other = await newEngine();
    other.recover_document(checkpoint, journal.subarray(0, journal.length - 3));
    assert.equal(JSON.parse(other.get_pages_json())[0].nodeCount, 1, 'a cut record is left out');
    other.recover_document(checkpoint, journal);
    assert.deepEqual(snapshot(other), snapshot(engine));
    const metrics = other.get_metrics();
    assert.equal(metrics.autosaved_revision, metrics.document_revision);
    metrics.free();
    assert.throws(
      () => other.recover_document(new Uint8Array(8), journal),
      engineError('truncated file or unexpected end of input'),
    );
    for (const e of [engine, other]) e.free();
  });
});
