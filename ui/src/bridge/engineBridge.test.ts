import { afterEach, describe, expect, it, vi } from 'vitest';
import { ENGINE_METHODS, EngineChange, type TavroEngine } from '../engine/engineApi';
import { BUNDLED_FONTS, bundledFontFileName } from '../fonts/bundledFonts';
import { forgetBundledFonts } from '../fonts/fontLoader';
import type { TextEditingTarget } from '../input/text/TextInputAdapter';
import { standInOptions } from '../test/benchmarkBridge';
import { fakeEngine, fakeModule, ManualFrames, type FakeEngine } from '../test/fakeEngine';
import {
  BRIDGE_OWN_METHODS,
  COMPOSED_FORWARDERS,
  EngineBridge,
  FORWARDERS,
  forwarderName,
  Tool,
  type EngineBridgeOptions,
} from './engineBridge';

const bridges: EngineBridge[] = [];
afterEach(() => {
  bridges.splice(0).forEach((b) => b.dispose());
});

/** A promise and the functions that settle it. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

interface Started {
  bridge: EngineBridge;
  fake: FakeEngine;
  frames: ManualFrames;
  canvas: HTMLCanvasElement;
  options: EngineBridgeOptions;
}

function options(canvas: HTMLCanvasElement, frames: ManualFrames, fake: FakeEngine): EngineBridgeOptions {
  return {
    canvas,
    ...standInOptions(fake, frames),
    onError: vi.fn(),
    onEvents: vi.fn(),
    onFrameTitles: vi.fn(),
    onDiagnostics: vi.fn(),
  };
}

async function started(extra: Partial<EngineBridgeOptions> = {}, fake = fakeEngine()): Promise<Started> {
  const canvas = document.createElement('canvas');
  document.body.append(canvas);
  const frames = new ManualFrames();
  const bridge = new EngineBridge();
  bridges.push(bridge);
  const opts = { ...options(canvas, frames, fake), ...extra };
  await bridge.init(opts);
  return { bridge, fake, frames, canvas, options: opts };
}

/** Counts the listeners added to and removed from window, document and the canvas. */
function countListeners(canvas: HTMLCanvasElement) {
  let live = 0;
  for (const target of [window, document, canvas] as EventTarget[]) {
    const add = target.addEventListener.bind(target);
    const remove = target.removeEventListener.bind(target);
    vi.spyOn(target, 'addEventListener').mockImplementation(
      (...args: Parameters<EventTarget['addEventListener']>) => {
        live += 1;
        add(...args);
      },
    );
    vi.spyOn(target, 'removeEventListener').mockImplementation(
      (...args: Parameters<EventTarget['removeEventListener']>) => {
        live -= 1;
        remove(...args);
      },
    );
  }
  return () => live;
}

describe('forwarders', () => {
  it('are named after their engine methods by one rule, apart from the composed ones', () => {
    for (const [name, method] of Object.entries(FORWARDERS)) {
      if (COMPOSED_FORWARDERS.has(name)) continue;
      expect(forwarderName(method), method).toBe(name);
    }
    expect(forwarderName('set_selected_opacity')).toBe('setSelectedOpacity');
    expect(forwarderName('get_layer_range_json')).toBe('getLayerRange');
    expect(forwarderName('set_node_size_by_id')).toBe('setNodeSize');
  });

  it('exist on the bridge, and every engine method is forwarded or used by the bridge itself', () => {
    for (const name of Object.keys(FORWARDERS))
      expect(typeof (EngineBridge.prototype as unknown as Record<string, unknown>)[name], name).toBe(
        'function',
      );
    const forwarded = new Set<string>(Object.values(FORWARDERS));
    const unaccounted = ENGINE_METHODS.filter(
      (m) => !forwarded.has(m) && BRIDGE_OWN_METHODS[m] === undefined,
    );
    expect(unaccounted).toEqual([]);
  });

  it('answer empty values and call nothing without an engine', () => {
    const bridge = new EngineBridge();
    expect(bridge.getPages()).toEqual([]);
    expect(bridge.getSelectedNodeProps()).toBeNull();
    expect(bridge.getLayerView(0, 10, { collapsed: [] })).toEqual({
      total: 0,
      selectedIndex: null,
      rows: [],
    });
    expect(bridge.getTool()).toBe(Tool.Select);
    expect(bridge.addCustomGuide(0, 10)).toBe('');
    expect(bridge.undo()).toBe(false);
    expect(bridge.copySelection()).toEqual(new Uint8Array(0));
    expect(bridge.loadTavroBytes(new Uint8Array([1]))).toBe(0);
    expect(bridge.getDiagnostics()).toBeNull();
    expect(() => bridge.deleteSelected()).not.toThrow();
  });

  it('flush events and draw after a mutating call, parse JSON read-outs', async () => {
    const { bridge, fake, frames } = await started();
    frames.run();
    fake.answer('get_layer_range_json', () => '[{"id":"5","name":"Rectangle 1"}]');
    expect(bridge.getLayerRange(0, 10)).toEqual([{ id: '5', name: 'Rectangle 1' }]);
    const drained = fake.count('drain_events');
    bridge.deleteSelected();
    expect(fake.count('drain_events')).toBe(drained + 1);
    expect(frames.waiting).toBe(1);
  });

  it('searches nothing for a blank query, and at most 200 layers otherwise', async () => {
    const { bridge, fake } = await started();
    expect(bridge.searchLayers('   ')).toEqual([]);
    expect(fake.count('search_layers_json')).toBe(0);
    bridge.searchLayers('Card');
    expect(fake.calls.find((c) => c.method === 'search_layers_json')?.args).toEqual(['Card', 200]);
  });
});

describe('query cache', () => {
  it('parses a cached read-out once per change version', async () => {
    const { bridge, fake } = await started();
    fake.answer('get_pages_json', () => '[{"id":"1","name":"Page 1","active":true,"nodeCount":0}]');
    const first = bridge.getPages();
    expect(bridge.getPages()).toBe(first);
    expect(fake.count('get_pages_json')).toBe(1);

    // No change: the cache stays.
    bridge.flushEvents();
    bridge.getPages();
    expect(fake.count('get_pages_json')).toBe(1);

    const version = bridge.queryCacheVersion;
    fake.raise(EngineChange.PagesChanged);
    expect(bridge.flushEvents()).toBe(EngineChange.PagesChanged);
    expect(bridge.queryCacheVersion).toBe(version + 1);
    bridge.getPages();
    expect(fake.count('get_pages_json')).toBe(2);
  });

  it('hands every non-zero change to onEvents', async () => {
    const { bridge, fake, options: opts } = await started();
    fake.raise(EngineChange.SelectionChanged | EngineChange.LayersChanged);
    bridge.flushEvents();
    bridge.flushEvents();
    expect(opts.onEvents).toHaveBeenCalledTimes(1);
    expect(opts.onEvents).toHaveBeenCalledWith(EngineChange.SelectionChanged | EngineChange.LayersChanged);
  });
});

describe('init and dispose', () => {
  it('disposed while the module loads: no engine is made, no listener attached', async () => {
    const canvas = document.createElement('canvas');
    const live = countListeners(canvas);
    const module = deferred<ReturnType<typeof fakeModule>>();
    const create = vi.fn();
    const bridge = new EngineBridge();
    const init = bridge.init({
      ...options(canvas, new ManualFrames(), fakeEngine()),
      loadModule: () => module.promise,
    });
    bridge.dispose();
    module.resolve(fakeModule(create));
    await init;
    expect(create).not.toHaveBeenCalled();
    expect(bridge.ready).toBe(false);
    expect(live()).toBe(0);
  });

  it('disposed while the engine is created: the new engine is disposed and freed at once', async () => {
    const canvas = document.createElement('canvas');
    const live = countListeners(canvas);
    const fake = fakeEngine();
    const engine = deferred<TavroEngine>();
    const frames = new ManualFrames();
    const bridge = new EngineBridge();
    const init = bridge.init({
      ...options(canvas, frames, fake),
      loadModule: () => Promise.resolve(fakeModule(() => engine.promise)),
    });
    await Promise.resolve();
    await Promise.resolve();
    bridge.dispose();
    engine.resolve(fake.engine);
    await init;
    expect(fake.count('dispose')).toBe(1);
    expect(fake.count('free')).toBe(1);
    expect(fake.calls.map((c) => c.method)).toEqual(['dispose', 'free']);
    expect(bridge.ready).toBe(false);
    expect(frames.requested).toBe(0);
    expect(live()).toBe(0);
  });

  it('ready: listeners attached, a first frame asked for; dispose removes them all and frees the engine', async () => {
    const canvas = document.createElement('canvas');
    const live = countListeners(canvas);
    const fake = fakeEngine();
    const frames = new ManualFrames();
    const bridge = new EngineBridge();
    await bridge.init(options(canvas, frames, fake));
    expect(bridge.ready).toBe(true);
    expect(bridge.backendName).toBe('Fake');
    expect(live()).toBeGreaterThan(0);
    expect(frames.waiting).toBe(1);
    bridge.dispose();
    bridge.dispose();
    expect(live()).toBe(0);
    expect(frames.waiting).toBe(0);
    expect(fake.count('free')).toBe(1);
    // Nothing reaches the engine any more.
    const calls = fake.calls.length;
    bridge.selectAll();
    bridge.scheduleFrame();
    expect(fake.calls.length).toBe(calls);
  });

  it('a failed engine creation rejects with its message', async () => {
    const bridge = new EngineBridge();
    bridges.push(bridge);
    const canvas = document.createElement('canvas');
    await expect(
      bridge.init({
        ...options(canvas, new ManualFrames(), fakeEngine()),
        loadModule: () =>
          Promise.resolve(fakeModule(() => Promise.reject(new Error('WebGL 2 is not available')))),
      }),
    ).rejects.toThrow('WebGL 2 is not available');
    expect(bridge.ready).toBe(false);
  });
});

describe('frame loop', () => {
  it('sleeps when nothing was drawn and nothing is held', async () => {
    const { fake, frames, options: opts } = await started();
    frames.run();
    expect(fake.count('render_if_needed')).toBe(1);
    expect(frames.waiting).toBe(0);
    // A snapshot after every on-demand frame, idle since nothing was drawn.
    expect(opts.onDiagnostics).toHaveBeenLastCalledWith(expect.objectContaining({ isIdle: true }));
  });

  it('keeps running in continuous mode, with diagnostics at most once per interval', async () => {
    const { bridge, fake, frames, options: opts } = await started({ diagnosticsIntervalMs: 250 });
    bridge.setContinuousRender(true);
    const before = vi.mocked(opts.onDiagnostics!).mock.calls.length;
    for (let i = 0; i < 30; i++) frames.run(16);
    expect(fake.count('force_render')).toBe(30);
    expect(frames.waiting).toBe(1);
    const emitted = vi.mocked(opts.onDiagnostics!).mock.calls.length - before;
    expect(emitted).toBeGreaterThanOrEqual(1);
    expect(emitted).toBeLessThanOrEqual(3);
    bridge.setContinuousRender(false);
    frames.run(16);
    expect(frames.waiting).toBe(0);
  });

  it('passes frame titles on only when their text changed', async () => {
    const { bridge, fake, frames, options: opts } = await started();
    fake.answer('render_if_needed', () => true);
    let titles = '[{"id":"9","name":"Frame 1","x":10,"y":20,"width":100,"selected":false}]';
    fake.answer('get_frame_titles_json', () => titles);
    frames.run();
    bridge.scheduleFrame();
    frames.run();
    expect(opts.onFrameTitles).toHaveBeenCalledTimes(1);
    titles = '[]';
    bridge.scheduleFrame();
    frames.run();
    expect(opts.onFrameTitles).toHaveBeenCalledTimes(2);
    expect(opts.onFrameTitles).toHaveBeenLastCalledWith([]);
  });

  it('recovers a lost device twice in a row, then shows the third loss; a good frame resets the count', async () => {
    const { bridge, fake, frames, options: opts } = await started();
    let lost = true;
    fake.answer('render_if_needed', () => {
      if (lost) throw new Error('GPU device lost or out of memory');
      return true;
    });
    const loseOneFrame = async () => {
      frames.run();
      // The recovery resolves and asks for the next frame.
      await Promise.resolve();
      await Promise.resolve();
    };
    await loseOneFrame();
    await loseOneFrame();
    expect(fake.count('reinitialize_renderer')).toBe(2);
    expect(opts.onError).not.toHaveBeenCalled();
    await loseOneFrame();
    expect(fake.count('reinitialize_renderer')).toBe(2);
    expect(opts.onError).toHaveBeenCalledWith('GPU device lost or out of memory');
    expect(frames.waiting).toBe(0);

    // The user's retry brings the renderer back and allows automatic recoveries again.
    lost = false;
    expect(await bridge.recoverRenderer()).toBe(true);
    frames.run();
    lost = true;
    bridge.scheduleFrame();
    await loseOneFrame();
    expect(fake.count('reinitialize_renderer')).toBe(4);
    expect(opts.onError).toHaveBeenCalledTimes(1);
  });

  it('hands any other renderer failure to onError and stops drawing', async () => {
    const { fake, frames, options: opts } = await started();
    fake.answer('render_if_needed', () => {
      throw new Error('shader compile failed');
    });
    frames.run();
    expect(opts.onError).toHaveBeenCalledWith('shader compile failed');
    expect(fake.count('reinitialize_renderer')).toBe(0);
    expect(frames.waiting).toBe(0);
  });

  it('a failed recovery goes to onError and answers false', async () => {
    const { bridge, fake, options: opts } = await started();
    fake.answer('reinitialize_renderer', () => Promise.reject(new Error('no adapter')));
    expect(await bridge.recoverRenderer()).toBe(false);
    expect(opts.onError).toHaveBeenCalledWith('no adapter');
  });

  it('edge-pans while a pointer drags, and keeps asking for frames until the drag ends', async () => {
    const { canvas, fake, frames } = await started();
    frames.run();
    fake.answer('is_dragging', () => true);
    canvas.dispatchEvent(
      new PointerEvent('pointerdown', { pointerId: 1, clientX: 5, clientY: 6, bubbles: true }),
    );
    frames.run();
    frames.run();
    expect(fake.count('tick_edge_pan')).toBe(2);
    // The first tick after an idle period takes the default step, later ones the time since the last.
    const steps = fake.calls.filter((c) => c.method === 'tick_edge_pan').map((c) => c.args[2]);
    expect(steps[0]).toBeCloseTo(0.016);
    expect(steps[1]).toBeCloseTo(0.016);
    expect(frames.waiting).toBe(1);
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1, bubbles: true }));
    expect(fake.count('on_pointer_up')).toBe(1);
    frames.run();
    expect(frames.waiting).toBe(0);
  });
});

describe('input', () => {
  it('lets one pointer at a time drive the engine', async () => {
    const { canvas, fake } = await started();
    canvas.dispatchEvent(
      new PointerEvent('pointerdown', { pointerId: 1, clientX: 10, clientY: 10, bubbles: true }),
    );
    canvas.dispatchEvent(
      new PointerEvent('pointerdown', { pointerId: 2, clientX: 50, clientY: 50, bubbles: true }),
    );
    window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 2, clientX: 60, clientY: 60 }));
    window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 20, clientY: 30 }));
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 2 }));
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1 }));
    expect(
      fake.calls.filter((c) => c.method.startsWith('on_pointer')).map((c) => [c.method, ...c.args]),
    ).toEqual([
      ['on_pointer_down', 10, 10, 0, false, false, false],
      ['on_pointer_move', 20, 30, false, false],
      ['on_pointer_up'],
    ]);
  });

  it('sends Space with the press so that a drag pans, until Space is released', async () => {
    const { canvas, fake } = await started();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ' }));
    canvas.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, bubbles: true }));
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1 }));
    window.dispatchEvent(new KeyboardEvent('keyup', { key: ' ' }));
    canvas.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, bubbles: true }));
    const spaces = fake.calls.filter((c) => c.method === 'on_pointer_down').map((c) => c.args[3]);
    expect(spaces).toEqual([true, false]);
  });

  it('cancels the running interaction when the window loses focus', async () => {
    const { canvas, fake } = await started();
    canvas.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, bubbles: true }));
    window.dispatchEvent(new Event('blur'));
    expect(fake.count('cancel_interaction')).toBe(1);
    // The pointer was let go: its later release does nothing.
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1 }));
    expect(fake.count('on_pointer_up')).toBe(0);
  });

  // The zoom modifier and the position are checked in the browser (the test DOM's wheel events carry no
  // pointer fields).
  it('wheel: lines become pixels and the page does not scroll', async () => {
    const { canvas, fake } = await started();
    const wheel = new WheelEvent('wheel', {
      deltaY: 3,
      deltaMode: 1,
      cancelable: true,
    });
    canvas.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(fake.calls.find((c) => c.method === 'on_wheel')?.args.slice(0, 2)).toEqual([0, 48]);
  });

  it('read-only: a Select press selects without dragging, editing tools give way to Select', async () => {
    const { bridge, canvas, fake } = await started();
    bridge.setTool(Tool.Pen);
    expect(bridge.getTool()).toBe(Tool.Pen);
    bridge.setReadOnly(true);
    expect(bridge.getTool()).toBe(Tool.Select);
    bridge.setTool(Tool.Pen);
    expect(bridge.getTool()).toBe(Tool.Select);
    bridge.setTool(Tool.Hand);
    expect(bridge.getTool()).toBe(Tool.Hand);
    bridge.setTool(Tool.Select);

    canvas.dispatchEvent(
      new PointerEvent('pointerdown', { pointerId: 1, clientX: 4, clientY: 4, bubbles: true }),
    );
    window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 40, clientY: 40 }));
    expect(fake.calls.filter((c) => c.method.startsWith('on_pointer')).map((c) => c.method)).toEqual([
      'on_pointer_down',
      'on_pointer_up',
    ]);
  });
});

describe('documents', () => {
  it('loadTavroBytes opens the file under the given name and counts it as saved', async () => {
    const { bridge, fake } = await started();
    fake.metrics.document_revision = 3n;
    fake.answer('get_document_name', () => 'From file');
    expect(bridge.loadTavroBytes(new Uint8Array([1, 2]), { documentName: 'Design' })).toBe(3);
    expect(fake.calls.find((c) => c.method === 'rename_document')?.args).toEqual(['Design']);
    expect(fake.calls.find((c) => c.method === 'mark_saved')?.args).toEqual([3n]);
    expect(fake.calls.find((c) => c.method === 'mark_autosaved')?.args).toEqual([3n]);
    const entropy = fake.calls.find((c) => c.method === 'mix_id_entropy')?.args ?? [];
    expect(entropy).toHaveLength(2);
    for (const word of entropy) expect(Number.isInteger(word) && (word as number) >= 0).toBe(true);
    expect(bridge.autosaveStatus).toBe('saved');
  });

  it('loadTavroBytes leaves the name alone when it already matches, and passes the engine error on', async () => {
    const { bridge, fake } = await started();
    bridge.loadTavroBytes(new Uint8Array([1]), { documentName: 'Untitled' });
    expect(fake.count('rename_document')).toBe(0);
    fake.answer('open_tavro', () => {
      throw new Error('not a tavro file');
    });
    expect(() => bridge.loadTavroBytes(new Uint8Array([1]))).toThrow('not a tavro file');
  });
});

describe('text', () => {
  it('forwards the text calls: edits flush events and draw, read-outs are parsed', async () => {
    const { bridge, fake, frames } = await started();
    frames.run();
    const bytes = new Uint8Array([0, 1, 0, 0]);
    const edits: [() => unknown, string, unknown[]][] = [
      [() => bridge.registerFontBytes(bytes, 2), 'register_font_bytes', [bytes, 2, '']],
      [() => bridge.setSelectedTextFontFamily('Inter'), 'set_selected_text_font_family', ['Inter']],
      [() => bridge.setSelectedTextFontWeight(700), 'set_selected_text_font_weight', [700]],
      [() => bridge.setSelectedTextFontStyle(1), 'set_selected_text_font_style', [1]],
      [() => bridge.setSelectedTextFontSize(24), 'set_selected_text_font_size', [24]],
      [() => bridge.setSelectedTextLineHeight(2, 120), 'set_selected_text_line_height', [2, 120]],
      [() => bridge.setSelectedTextLetterSpacing(1, -2), 'set_selected_text_letter_spacing', [1, -2]],
      [() => bridge.setSelectedTextParagraphSpacing(8), 'set_selected_text_paragraph_spacing', [8]],
      [() => bridge.setSelectedTextAlign(1), 'set_selected_text_align', [1]],
      [() => bridge.setSelectedTextVerticalAlign(2), 'set_selected_text_vertical_align', [2]],
      [() => bridge.setSelectedTextSizingMode(1), 'set_selected_text_sizing_mode', [1]],
      [() => bridge.setSelectedTextDecoration(true, false), 'set_selected_text_decoration', [true, false]],
      [() => bridge.setSelectedTextColor(1, 0, 0, 1), 'set_selected_text_color', [1, 0, 0, 1]],
      [() => bridge.textInsert('你'), 'text_insert', ['你']],
      [() => bridge.textBackspace(), 'text_backspace', []],
      [() => bridge.textDeleteForward(), 'text_delete_forward', []],
      [() => bridge.textMoveCaret(-1, true), 'text_move_caret', [-1, true]],
      [() => bridge.textMoveCaretBy(2, 1, false), 'text_move_caret_by', [2, 1, false]],
      [() => bridge.setSelectedPolygonSides(6), 'set_selected_polygon_sides', [6]],
      [() => bridge.setSelectedStarParams(5, 0.4), 'set_selected_star_params', [5, 0.4]],
      [() => bridge.setSelectedLineArrows(1, 2), 'set_selected_line_arrows', [1, 2]],
      [() => bridge.completePenPath(false), 'complete_pen_path', [false]],
      [() => bridge.vectorNudgeSelectedVertices(1, -10), 'vector_nudge_selected_vertices', [1, -10]],
      [() => bridge.vectorSetSelectedHandleType(2), 'vector_set_selected_handle_type', [2]],
      [() => bridge.textSelectAll(), 'text_select_all', []],
      [() => bridge.textCompositionStart(), 'text_composition_start', []],
      [() => bridge.textCompositionUpdate('ni'), 'text_composition_update', ['ni']],
      [() => bridge.textCompositionEnd('你'), 'text_composition_end', ['你']],
      [() => bridge.textCompositionCancel(), 'text_composition_cancel', []],
      [() => bridge.exitTextEditing(), 'exit_text_editing', []],
    ];
    for (const [call, method, args] of edits) {
      const drained = fake.count('drain_events');
      call();
      expect(fake.calls.filter((c) => c.method === method).at(-1)?.args, method).toEqual(args);
      expect(fake.count('drain_events'), method).toBe(drained + 1);
      expect(frames.waiting, method).toBe(1);
      frames.run();
    }

    fake.answer('get_font_families_json', () => '[{"family":"Inter","source":0,"weights":[400,700]}]');
    fake.answer('get_selected_text_props_json', () => '{"family":"Inter","weight":700}');
    fake.answer('get_text_editing_state_json', () => '{"node":"4","caret":{"x":1,"y":2,"height":3}}');
    fake.answer('text_get_selected', () => 'Hel');
    fake.answer('is_editing_text', () => true);
    expect(bridge.getFontFamilies()).toEqual([{ family: 'Inter', source: 0, weights: [400, 700] }]);
    expect(bridge.getSelectedTextProps()).toEqual({ family: 'Inter', weight: 700 });
    expect(bridge.getTextEditingState()).toEqual({ node: '4', caret: { x: 1, y: 2, height: 3 } });
    expect(bridge.textGetSelected()).toBe('Hel');
    expect(bridge.isEditingText()).toBe(true);
  });

  it('answer nothing, not editing, without an engine', () => {
    const bridge = new EngineBridge();
    expect(bridge.getFontFamilies()).toEqual([]);
    expect(bridge.getSelectedTextProps()).toBeNull();
    expect(bridge.getTextEditingState()).toBeNull();
    expect(bridge.textGetSelected()).toBe('');
    expect(bridge.isEditingText()).toBe(false);
    expect(bridge.textEditingSnapshot.editing).toBe(false);
    expect(() => bridge.textInsert('a')).not.toThrow();
  });

  it.each([
    { given: [true, undefined], current: { underline: false, strikethrough: true }, sent: [true, true] },
    { given: [undefined, false], current: { underline: true, strikethrough: true }, sent: [true, false] },
    { given: [true, undefined], current: null, sent: [true, false] },
    { given: [false, true], current: { underline: true, strikethrough: false }, sent: [false, true] },
  ])('setSelectedTextDecoration($given) with $current sends $sent', async ({ given, current, sent }) => {
    const { bridge, fake } = await started();
    fake.answer('get_selected_text_props_json', () => JSON.stringify(current));
    bridge.setSelectedTextDecoration(...(given as [boolean | undefined, boolean | undefined]));
    expect(fake.calls.find((c) => c.method === 'set_selected_text_decoration')?.args).toEqual(sent);
  });

  it("is the hidden text field's editing target", async () => {
    const { bridge } = await started();
    const target: TextEditingTarget = bridge;
    expect(target).toBe(bridge);
  });
});

describe('text editing notifications', () => {
  /** A stand-in engine that edits text: `editing`, the caret's x and the weight at the caret are the test's. */
  async function editingBridge() {
    const text = { editing: false, caretX: 10, weight: 400 };
    const fake = fakeEngine({
      is_editing_text: () => text.editing,
      get_text_editing_state_json: () =>
        text.editing
          ? JSON.stringify({
              node: '9',
              anchor: 0,
              focus: 0,
              composing: false,
              caret: { x: text.caretX, y: 5, height: 20 },
            })
          : 'null',
      get_selected_text_props_json: () => JSON.stringify({ weight: text.weight, style: 0, underline: false }),
    });
    const run = await started({}, fake);
    const heard = vi.fn();
    run.bridge.subscribeTextEditing(heard);
    return { ...run, text, heard };
  }

  it('tell subscribers when editing starts, moves, changes style and ends, and only then', async () => {
    const { bridge, canvas, fake, frames, text, heard } = await editingBridge();
    frames.run();
    expect(heard).not.toHaveBeenCalled();

    // A click with the Text tool starts editing in the engine.
    text.editing = true;
    canvas.dispatchEvent(
      new PointerEvent('pointerdown', { pointerId: 1, clientX: 10, clientY: 10, bubbles: true }),
    );
    expect(heard).toHaveBeenCalledTimes(1);
    const started = bridge.textEditingSnapshot;
    expect(started).toEqual({
      editing: true,
      state: { node: '9', anchor: 0, focus: 0, composing: false, caret: { x: 10, y: 5, height: 20 } },
      props: { weight: 400, style: 0, underline: false },
    });
    window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1 }));
    frames.run();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(bridge.textEditingSnapshot).toBe(started);

    const steps: [string, () => void][] = [
      ['typing moves the caret', () => ((text.caretX = 30), bridge.textInsert('a'))],
      [
        'a style toggle changes the weight',
        () => ((text.weight = 700), bridge.setSelectedTextFontWeight(700)),
      ],
      ['zooming moves the caret on screen', () => ((text.caretX = 60), bridge.zoomIn(), frames.run())],
      [
        'a double click elsewhere in the text moves it',
        () => {
          text.caretX = 12;
          canvas.dispatchEvent(new MouseEvent('dblclick', { clientX: 12, clientY: 10, bubbles: true }));
        },
      ],
    ];
    for (const [label, step] of steps) {
      const before = heard.mock.calls.length;
      step();
      expect(heard.mock.calls.length, label).toBe(before + 1);
    }
    expect(bridge.textEditingSnapshot.state?.caret.x).toBe(12);
    expect(bridge.textEditingSnapshot.props?.weight).toBe(700);

    // Escape in the field ends editing.
    const before = heard.mock.calls.length;
    text.editing = false;
    bridge.exitTextEditing();
    expect(heard.mock.calls.length).toBe(before + 1);
    expect(bridge.textEditingSnapshot).toEqual({ editing: false, state: null, props: null });
    const calls = fake.calls.length;
    bridge.flushEvents();
    // Not editing before or after: one question to the engine, no notification.
    expect(fake.calls.slice(calls).map((c) => c.method)).toEqual(['drain_events', 'is_editing_text']);
    expect(heard.mock.calls.length).toBe(before + 1);
  });

  it('a press on the canvas keeps the focus where it is only while text is edited', async () => {
    const { canvas, text } = await editingBridge();
    const press = () => {
      canvas.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, bubbles: true }));
      const mouse = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      canvas.dispatchEvent(mouse);
      window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 1 }));
      return mouse.defaultPrevented;
    };
    expect(press()).toBe(false);
    text.editing = true;
    expect(press()).toBe(true);
  });

  it('end with the bridge, and stop after unsubscribing', async () => {
    const { bridge, text, heard } = await editingBridge();
    const other = vi.fn();
    const unsubscribe = bridge.subscribeTextEditing(other);
    text.editing = true;
    bridge.textSelectAll();
    unsubscribe();
    bridge.dispose();
    expect(heard).toHaveBeenCalledTimes(2);
    expect(other).toHaveBeenCalledTimes(1);
    expect(bridge.textEditingSnapshot.editing).toBe(false);
  });
});

describe('bundled fonts', () => {
  /** Bridge options whose font fetches the test settles, one deferred per bundled font by URL. */
  function fontOptions() {
    const files = new Map<string, ReturnType<typeof deferred<Uint8Array>>>();
    const fetchFont = vi.fn((url: string) => {
      const file = deferred<Uint8Array>();
      files.set(url.slice(url.lastIndexOf('/') + 1), file);
      return file.promise;
    });
    return { files, fetchFont, onNotice: vi.fn() };
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  afterEach(() => forgetBundledFonts());

  it("register in the list's order with the default face before the first frame, whatever arrives first", async () => {
    const { files, fetchFont, onNotice } = fontOptions();
    const fake = fakeEngine();
    const canvas = document.createElement('canvas');
    const frames = new ManualFrames();
    const bridge = new EngineBridge();
    bridges.push(bridge);
    const init = bridge.init({ ...options(canvas, frames, fake), fetchFont, onNotice });
    await settle();
    expect(fetchFont).toHaveBeenCalledTimes(BUNDLED_FONTS.length);
    // The last font arrives first and waits for the ones before it.
    const names = BUNDLED_FONTS.map(bundledFontFileName);
    files.get(names.at(-1)!)!.resolve(new Uint8Array([names.length]));
    await settle();
    expect(fake.count('register_font_bytes')).toBe(0);
    expect(frames.requested).toBe(0);

    files.get(names[0])!.resolve(new Uint8Array([1]));
    await init;
    expect(fake.calls.filter((c) => c.method === 'register_font_bytes').map((c) => c.args)).toEqual([
      [new Uint8Array([1]), 0, ''],
    ]);
    expect(frames.waiting).toBe(1);

    // One font the engine refuses and one that never downloads: both reported, the rest registered in order.
    fake.answer('register_font_bytes', (bytes: never) => {
      if ((bytes as Uint8Array)[0] === 3) throw new Error('not a font file');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    names.slice(1, -1).forEach((name, i) => {
      if (i === 0) files.get(name)!.reject(new Error('404 Not Found'));
      else files.get(name)!.resolve(new Uint8Array([i + 2]));
    });
    await settle();
    await settle();
    const registered = fake.calls.filter((c) => c.method === 'register_font_bytes').map((c) => c.args[0]);
    expect(registered).toEqual(
      [1, ...names.slice(2, -1).map((_, i) => i + 3), names.length].map((b) => new Uint8Array([b])),
    );
    expect(error.mock.calls.map((c) => c[0] as string)).toEqual([
      `The font ${names[1]} could not be loaded: 404 Not Found`,
      `The font ${names[2]} could not be loaded: not a font file`,
    ]);
    expect(onNotice).toHaveBeenCalledWith('2 fonts could not be loaded; text is drawn with the others.');
  });
});
