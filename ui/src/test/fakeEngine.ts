// A stand-in for the WebAssembly engine in unit tests: every method of the
// engine's surface exists, records its calls and answers an empty value of
// its kind unless the test gives an answer of its own.
import {
  ENGINE_METHODS,
  type EngineMethod,
  type FrameMetrics,
  type TavroEngine,
  type TavroEngineModule,
} from '../engine/engineApi';

export type Answers = Partial<Record<EngineMethod, (...args: never[]) => unknown>>;

export interface FakeEngine {
  engine: TavroEngine;
  calls: { method: EngineMethod; args: unknown[] }[];
  /** How often a method was called. */
  count(method: EngineMethod): number;
  /** The change bits the next drain_events answers (then 0 again). */
  raise(bits: number): void;
  /** Replaces a method's answer. */
  answer(method: EngineMethod, fn: (...args: never[]) => unknown): void;
  metrics: FrameMetrics;
}

export function fakeMetrics(): FrameMetrics {
  return {
    camera_x: 0,
    camera_y: 0,
    camera_zoom: 1,
    total_nodes: 0,
    total_document_nodes: 0,
    visible_nodes: 0,
    culled_nodes: 0,
    rendered_instances: 0,
    draw_calls: 0,
    clip_rect_count: 0,
    buffer_allocations: 0n,
    cpu_update_ms: 0,
    frame_cpu_ms: 0,
    spatial_query_ms: 0,
    gpu_time_ms: Number.NaN,
    gpu_timing_supported: false,
    needs_render: false,
    selected_count: 0,
    hovered_id: 0n,
    page_count: 1,
    undo_count: 0,
    redo_count: 0,
    history_memory_bytes: 0n,
    history_evictions: 0n,
    document_revision: 0n,
    saved_revision: 0n,
    autosaved_revision: 0n,
    has_unsaved_changes: false,
    serialize_ms: Number.NaN,
    deserialize_ms: 0,
    raw_file_bytes: 0n,
    compressed_file_bytes: 0n,
    wasm_memory_bytes: 16n * 1024n * 1024n,
    free: () => undefined,
  };
}

/** The empty answer of a method, by the shape of its name. */
function emptyAnswer(method: EngineMethod): unknown {
  if (method === 'get_layer_view_json') return '{"total":0,"selectedIndex":null,"rows":[]}';
  if (method === 'get_text_editing_state_json') return 'null';
  if (method.endsWith('_json')) return method.startsWith('get_selected') ? 'null' : '[]';
  if (method === 'text_get_selected') return '';
  if (method.startsWith('is_') || method.startsWith('can_') || method === 'render_if_needed') return false;
  if (['copy_selection', 'cut_selection', 'save_tavro', 'extract_raw_snapshot'].includes(method))
    return new Uint8Array(0);
  if (method === 'create_checkpoint' || method === 'drain_journal_bytes') return new Uint8Array(0);
  if (method === 'reinitialize_renderer') return Promise.resolve();
  if (method === 'backend_name') return 'Fake';
  if (method === 'get_document_id') return '1';
  if (method === 'get_document_name') return 'Untitled';
  if (['create_page', 'duplicate_page', 'add_custom_guide'].includes(method)) return '7';
  if (['get_tool', 'drain_events', 'generate_benchmark'].includes(method)) return 0;
  if (method === 'run_wasm_cpu_benchmark') return '{}';
  return undefined;
}

export function fakeEngine(answers: Answers = {}): FakeEngine {
  const calls: FakeEngine['calls'] = [];
  const own: Answers = { ...answers };
  let pendingBits = 0;
  let tool = 0;
  const metrics = fakeMetrics();
  const defaults: Answers = {
    drain_events: () => {
      const bits = pendingBits;
      pendingBits = 0;
      return bits;
    },
    get_metrics: () => ({ ...metrics }),
    set_tool: (t: never) => {
      tool = t;
    },
    get_tool: () => tool,
  };
  const engine = {} as Record<EngineMethod, (...args: unknown[]) => unknown>;
  for (const method of ENGINE_METHODS) {
    engine[method] = (...args: unknown[]) => {
      calls.push({ method, args });
      const fn = (own[method] ?? defaults[method]) as ((...a: unknown[]) => unknown) | undefined;
      return fn ? fn(...args) : emptyAnswer(method);
    };
  }
  return {
    engine: engine as unknown as TavroEngine,
    calls,
    count: (method) => calls.filter((c) => c.method === method).length,
    raise: (bits) => {
      pendingBits |= bits;
    },
    answer: (method, fn) => {
      own[method] = fn;
    },
    metrics,
  };
}

/** An engine module whose `create` answers the given engine (or what `create` returns). */
export function fakeModule(create: () => Promise<TavroEngine>): TavroEngineModule {
  return {
    TavroEngine: { create, prototype: {} as TavroEngine },
    FrameMetrics: class {} as unknown as TavroEngineModule['FrameMetrics'],
    worker_package_tavro: (payload) => new Uint8Array(payload),
  };
}

/** Animation frames run by the test, one round at a time. */
export class ManualFrames {
  private next = 1;
  private readonly pending = new Map<number, (time: number) => void>();
  requested = 0;
  time = 0;

  request = (callback: (time: number) => void): number => {
    this.requested += 1;
    const handle = this.next++;
    this.pending.set(handle, callback);
    return handle;
  };

  cancel = (handle: number): void => {
    this.pending.delete(handle);
  };

  get waiting(): number {
    return this.pending.size;
  }

  /** Runs the frames requested so far, `stepMs` after the last round. */
  run(stepMs = 16): void {
    this.time += stepMs;
    const due = [...this.pending.values()];
    this.pending.clear();
    for (const callback of due) callback(this.time);
  }
}
