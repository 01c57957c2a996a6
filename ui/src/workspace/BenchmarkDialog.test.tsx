import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  benchmarkBridge,
  disposeBenchmarkBridges,
  runFramesUntil,
  standInOptions,
} from '../test/benchmarkBridge';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { fakeEngine, ManualFrames } from '../test/fakeEngine';
import { BenchmarkDialog } from './BenchmarkDialog';
import { EditorScreen } from './EditorScreen';

let host: FakeBridge | undefined;
afterEach(() => {
  cleanup();
  disposeBenchmarkBridges();
  host?.remove();
  host = undefined;
});

const CPU = { nodeCount: 100, genMs: 1.25, queryMs: 0.002, rawBytes: 5000 };
const CPU_JSON = JSON.stringify(CPU);

async function openDialog(continuousRender = false) {
  const fake = fakeEngine({ run_wasm_cpu_benchmark: () => CPU_JSON });
  Object.assign(fake.metrics, { visible_nodes: 90, culled_nodes: 10, draw_calls: 2 });
  const { bridge, frames } = await benchmarkBridge(fake);
  const onClose = vi.fn();
  const download = vi.fn<(name: string, text: string, type: string) => void>();
  render(
    <BenchmarkDialog
      target={bridge}
      continuousRender={continuousRender}
      onClose={onClose}
      frames={frames}
      timing={{ warmupMs: 40, snapshotIntervalMs: 100 }}
      download={download}
    />,
  );
  const dialog = screen.getByRole('dialog', { name: 'Hardware Bench Suite' });
  return { fake, frames, onClose, download, dialog };
}

const phase = (dialog: HTMLElement) => dialog.dataset.phase;

/** Leaves the CPU suite and only the named scenarios chosen. */
function choose(dialog: HTMLElement, cpu: boolean, scenarios: string[]) {
  for (const box of within(dialog).getAllByRole<HTMLInputElement>('checkbox')) {
    const name = box.parentElement?.textContent ?? '';
    const wanted = name.startsWith('CPU suite') ? cpu : scenarios.includes(name);
    if (box.checked !== wanted) fireEvent.click(box);
  }
}

describe('hardware benchmark dialog', () => {
  it('warns before running and lists the capabilities', async () => {
    const { dialog } = await openDialog();
    expect(dialog.textContent).toContain("Running the GPU scenarios replaces the current page's content");
    expect(dialog.getAttribute('aria-describedby')).toBe(dialog.querySelector('.tavro-bench-warning')?.id);
    expect(within(dialog).getByText('WebGL 2').nextElementSibling?.textContent).toMatch(/^(Yes|No)$/);
    expect(within(dialog).getByText('7 steps ready.')).toBeTruthy();
    for (const name of ['JSON', 'CSV', 'Markdown'])
      expect(within(dialog).getByRole<HTMLButtonElement>('button', { name }).disabled).toBe(true);
  });

  it('runs the CPU suite and a scenario, shows their figures and exports them', async () => {
    const { fake, frames, dialog, download } = await openDialog();
    choose(dialog, true, ['Scenario B — Dense Scene']);
    fireEvent.change(within(dialog).getByLabelText('Nodes'), { target: { value: '100' } });
    fireEvent.change(within(dialog).getByLabelText('Measure each scenario for'), { target: { value: '2' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Run Benchmarks' }));
    expect(phase(dialog)).toBe('running');
    expect(within(dialog).getByRole('status').textContent).toBe('Running CPU suite (1 of 2)…');
    await runFramesUntil(frames, () => phase(dialog) === 'done', { wrap: act });

    expect(fake.calls.find((c) => c.method === 'run_wasm_cpu_benchmark')?.args).toEqual([100]);
    expect(fake.calls.find((c) => c.method === 'generate_benchmark')?.args).toEqual([1, 100, 42]);
    expect(within(dialog).getByText('Generate scene').nextElementSibling?.textContent).toBe('1.25 ms');
    const row = within(dialog).getByRole('rowheader', { name: 'Scenario B — Dense Scene' }).parentElement!;
    expect([...row.querySelectorAll('td')].map((c) => c.textContent)).toEqual([
      '90',
      '10',
      '2',
      '50.0',
      '20.00',
      '20.00',
      '20.00',
      '—',
      'ok',
    ]);
    expect(within(dialog).getByRole('status').textContent).toBe('Finished 2 steps.');

    fireEvent.click(within(dialog).getByRole('button', { name: 'CSV' }));
    const [name, text, type] = download.mock.calls[0];
    expect(name).toMatch(/^tavro-benchmark-\d{4}-\d\d-\d\dT[\d-]+Z\.csv$/);
    expect(type).toBe('text/csv');
    expect(text.split('\r\n').slice(0, 2)).toEqual([
      'scenario,nodes,visible,culled,drawCalls,avgFps,p50Ms,p95Ms,p99Ms,gpuTimeMs,backend,status',
      'Scenario B — Dense Scene,100,90,10,2,50,20,20,20,,Fake,ok',
    ]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'JSON' }));
    expect(JSON.parse(download.mock.calls[1][1])).toMatchObject({
      nodes: 100,
      measureMs: 2000,
      cpu: CPU,
      gpu: [{ scenario: 'Scenario B — Dense Scene', visible: 90 }],
    });
  });

  it('cancels a run and keeps what finished', async () => {
    const { fake, frames, dialog } = await openDialog();
    choose(dialog, false, ['Scenario A — Distributed Scene', 'Scenario C — Nested Hierarchy']);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Run Benchmarks' }));
    await runFramesUntil(frames, () => fake.count('generate_benchmark') === 2, { wrap: act });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await runFramesUntil(frames, () => phase(dialog) === 'cancelled', { wrap: act });

    expect(within(dialog).getByRole('status').textContent).toBe('Cancelled after 1 of 2 steps.');
    expect(
      within(dialog)
        .getAllByRole('rowheader')
        .map((h) => h.textContent),
    ).toEqual(['Scenario A — Distributed Scene']);
    expect(within(dialog).getByRole<HTMLButtonElement>('button', { name: 'Markdown' }).disabled).toBe(false);
    expect(within(dialog).getByRole('button', { name: 'Run Again' })).toBeTruthy();
  });

  it.each([
    ['Escape', (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: 'Escape' })],
    [
      'the close button',
      (dialog: HTMLElement) => fireEvent.click(within(dialog).getByRole('button', { name: 'Close' })),
    ],
  ])('%s closes it and stops the run it started', async (_case, closeWith) => {
    const { fake, frames, dialog, onClose } = await openDialog(true);
    choose(dialog, false, ['Scenario D — Dynamic Scene']);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Run Benchmarks' }));
    await runFramesUntil(frames, () => fake.count('step_benchmark') > 2, { wrap: act });
    closeWith(dialog);
    expect(onClose).toHaveBeenCalledTimes(1);
    await runFramesUntil(frames, () => true, { wrap: act });

    const stepped = fake.count('step_benchmark');
    const drawn = fake.count('force_render');
    frames.run();
    expect(fake.count('step_benchmark')).toBe(stepped);
    // Continuous drawing was on before the run and stays on.
    expect(fake.count('force_render')).toBe(drawn + 1);
  });
});

describe('in the editor', () => {
  beforeEach(() => {
    window.innerWidth = 1440;
  });

  function renderAt(path: string) {
    const engine = fakeEngine();
    const frames = new ManualFrames();
    render(
      <MemoryRouter initialEntries={[path]}>
        <EditorScreen bridgeOptions={standInOptions(engine, frames)} />
      </MemoryRouter>,
    );
    return { engine, frames };
  }

  async function ready() {
    await waitFor(() => expect(screen.getByTestId('editor').dataset.ready).toBe('true'));
  }

  it.each([
    ['/?benchmark=1', true],
    ['/?diagnostics=1&benchmark=1', true],
    ['/?benchmark=0', false],
    ['/', false],
  ])('%s opens with the dialog shown: %s', async (path, shown) => {
    renderAt(path);
    await ready();
    expect(screen.queryByRole('dialog', { name: 'Hardware Bench Suite' }) !== null).toBe(shown);
  });

  it('the overlay controls call the engine and open the dialog, which Escape closes', async () => {
    const { engine, frames } = renderAt('/?diagnostics=1');
    await ready();
    const controls = within(screen.getByRole('region', { name: 'Benchmark Controls' }));
    fireEvent.change(controls.getByLabelText('Scenario'), { target: { value: '2' } });
    fireEvent.change(controls.getByLabelText('Nodes'), { target: { value: '250000' } });
    expect(controls.getAllByRole<HTMLOptionElement>('option').map((o) => o.textContent)).toEqual([
      'Scenario A — Distributed Scene',
      'Scenario B — Dense Scene',
      'Scenario C — Nested Hierarchy',
      'Scenario D — Dynamic Scene',
      'Scenario E — Navigation Stress',
      'Scenario F — Selection Stress',
      '100',
      '1,000',
      '5,000',
      '10,000',
      '25,000',
      '50,000',
      '100,000',
      '250,000',
    ]);

    fireEvent.click(controls.getByRole('button', { name: 'Generate' }));
    expect(engine.calls.find((c) => c.method === 'generate_benchmark')?.args).toEqual([2, 250000, 42]);
    fireEvent.click(controls.getByRole('button', { name: 'Run Stress' }));
    act(() => frames.run());
    expect(engine.calls.find((c) => c.method === 'step_benchmark')?.args).toEqual([2, 0]);
    fireEvent.click(controls.getByRole('button', { name: 'Stop' }));
    expect(controls.getByRole('button', { name: 'Run Stress' })).toBeTruthy();
    fireEvent.click(controls.getByRole('button', { name: 'Clear' }));
    expect(engine.count('clear_document')).toBe(1);
    const toggle = controls.getByRole<HTMLInputElement>('switch', { name: 'Continuous Render' });
    fireEvent.click(toggle);
    expect(toggle.checked).toBe(true);
    fireEvent.click(toggle);
    expect(toggle.checked).toBe(false);

    fireEvent.click(controls.getByRole('button', { name: 'Open Hardware Bench Suite' }));
    expect(screen.getByRole('dialog', { name: 'Hardware Bench Suite' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // The key closed the dialog only: the selection was not cleared.
    expect(engine.count('clear_selection')).toBe(0);
  });

  it('opens from the View menu command', async () => {
    host = installFakeBridge();
    renderAt('/');
    await ready();
    await waitFor(() => expect(screen.getByTestId('editor').dataset.listening).toBe('true'));
    act(() => host!.emit('tavro://menu-action', 'view.benchSuite'));
    expect(screen.getByRole('dialog', { name: 'Hardware Bench Suite' })).toBeTruthy();
  });
});
