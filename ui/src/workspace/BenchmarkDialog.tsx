// The hardware benchmark dialog: runs the engine's CPU suite and the GPU
// scenarios chosen, shows their figures and the browser's capabilities, and
// exports them. The GPU scenarios replace the page's content, so the dialog
// says so before anything runs. Closing it cancels a run; the run stops its
// animation and returns continuous drawing to what it was.
import { useEffect, useEffectEvent, useId, useRef, useState, type KeyboardEvent } from 'react';
import type { FrameScheduler } from '../bridge/engineBridge';
import {
  BENCHMARK_SCENARIOS,
  BenchmarkCancelled,
  DEFAULT_BENCHMARK_NODES,
  DEFAULT_TIMING,
  runBenchSuite,
  type BenchmarkTarget,
  type CpuResult,
  type GpuResult,
  type MeasureTiming,
} from './BenchmarkRun';
import {
  capabilityRows,
  cpuRows,
  downloadText,
  EXPORT_TYPES,
  exportFileName,
  exportReport,
  GPU_TABLE,
  type BenchmarkReport,
  type ExportFormat,
} from './BenchmarkExport';
import { NodeCountSelect } from './BenchmarkControls';
import './Benchmark.css';
import { errorMessage } from '../shell/errorMessage';

export const MEASURE_SECONDS = [2, 3, 5, 10] as const;

const browserFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export interface BenchmarkDialogProps {
  target: BenchmarkTarget;
  /** The continuous-render setting a run returns to. */
  continuousRender: boolean;
  onClose: () => void;
  /** Animation frames (tests); default: the browser's. */
  frames?: FrameScheduler;
  /** Warm-up and snapshot interval (tests); the measured period is chosen in the dialog. */
  timing?: Partial<Omit<MeasureTiming, 'measureMs'>>;
  /** Saves an export (tests); default: a download link. */
  download?: (name: string, text: string, type: string) => void;
}

type Phase = 'idle' | 'running' | 'done' | 'cancelled';

interface RunState {
  phase: Phase;
  step: { label: string; index: number; total: number } | null;
  nodes: number;
  measureMs: number;
  finishedAt: string | null;
  cpu: CpuResult | null;
  cpuError: string | null;
  /** The CPU suite was part of the run. */
  cpuPlanned: boolean;
  /** Steps in the run. */
  total: number;
  gpu: GpuResult[];
  failure: string | null;
}

const EXPORTS: [ExportFormat, string][] = [
  ['json', 'JSON'],
  ['csv', 'CSV'],
  ['md', 'Markdown'],
];

/** Nodes and backend are the same for every row: the table's caption says them once. */
const DIALOG_COLUMNS = GPU_TABLE.filter(([heading]) => heading !== 'Nodes' && heading !== 'Backend');

const FOCUSABLE = 'button:not(:disabled), select:not(:disabled), input:not(:disabled), summary';

export function BenchmarkDialog({
  target,
  continuousRender,
  onClose,
  frames = browserFrames,
  timing,
  download = downloadText,
}: BenchmarkDialogProps) {
  const id = useId();
  const [nodes, setNodes] = useState<number>(DEFAULT_BENCHMARK_NODES);
  const [measureSeconds, setMeasureSeconds] = useState(3);
  const [runCpu, setRunCpu] = useState(true);
  const [chosen, setChosen] = useState<boolean[]>(() => BENCHMARK_SCENARIOS.map(() => true));
  const [capabilities] = useState(() => target.getCapabilities());
  const [run, setRun] = useState<RunState>({
    phase: 'idle',
    step: null,
    nodes,
    measureMs: 0,
    finishedAt: null,
    cpu: null,
    cpuError: null,
    cpuPlanned: false,
    total: 0,
    gpu: [],
    failure: null,
  });
  const running = run.phase === 'running';
  const abort = useRef<AbortController | null>(null);
  const dialog = useRef<HTMLDivElement>(null);

  // A run does not outlive the dialog.
  useEffect(() => () => abort.current?.abort(), []);

  const close = () => {
    abort.current?.abort();
    onClose();
  };

  // Escape closes the dialog wherever the focus is; the canvas shortcuts then leave the key alone.
  const onEscape = useEffectEvent((event: globalThis.KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    close();
  });
  useEffect(() => {
    const listener = (event: globalThis.KeyboardEvent) => onEscape(event);
    window.addEventListener('keydown', listener, true);
    return () => window.removeEventListener('keydown', listener, true);
  }, []);

  // Tab and Shift+Tab stay within the dialog.
  const trapFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || !dialog.current) return;
    const items = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  const scenarios = chosen.flatMap((on, index) => (on ? [index] : []));
  const steps = (runCpu ? 1 : 0) + scenarios.length;

  const start = () => {
    const controller = new AbortController();
    abort.current = controller;
    const measureMs = measureSeconds * 1000;
    setRun({
      phase: 'running',
      step: null,
      nodes,
      measureMs,
      finishedAt: null,
      cpu: null,
      cpuError: null,
      cpuPlanned: runCpu,
      total: steps,
      gpu: [],
      failure: null,
    });
    const finish = (phase: Phase, failure: string | null = null) => {
      if (abort.current === controller) abort.current = null;
      setRun((r) => ({ ...r, phase, step: null, failure, finishedAt: new Date().toISOString() }));
    };
    runBenchSuite(
      target,
      { cpu: runCpu, scenarios, nodes, continuousRender },
      { frames, signal: controller.signal, timing: { ...DEFAULT_TIMING, ...timing, measureMs } },
      {
        onStep: (label, index, total) => setRun((r) => ({ ...r, step: { label, index, total } })),
        onCpu: (cpu, cpuError) => setRun((r) => ({ ...r, cpu, cpuError })),
        onGpu: (row) => setRun((r) => ({ ...r, gpu: [...r.gpu, row] })),
      },
    ).then(
      () => finish('done'),
      (error: unknown) =>
        error instanceof BenchmarkCancelled ? finish('cancelled') : finish('done', errorMessage(error)),
    );
  };

  const report = (): BenchmarkReport => ({
    generatedAt: run.finishedAt ?? new Date().toISOString(),
    nodes: run.nodes,
    measureMs: run.measureMs,
    cpu: run.cpu,
    cpuError: run.cpuError,
    gpu: run.gpu,
    capabilities,
  });
  const canExport = !running && run.phase !== 'idle' && (run.cpu !== null || run.gpu.length > 0);
  const save = (format: ExportFormat) => {
    const r = report();
    download(exportFileName(r, format), exportReport(r, format), EXPORT_TYPES[format]);
  };

  const backend = run.gpu.find((row) => row.backend)?.backend;

  return (
    <div className="tavro-modal-backdrop">
      <div
        ref={dialog}
        className="tavro-modal tavro-bench-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={`${id}-warning`}
        data-testid="bench-dialog"
        data-phase={run.phase}
        onKeyDown={trapFocus}
      >
        <header className="tavro-bench-header">
          <h2 id={`${id}-title`}>Hardware Bench Suite</h2>
          <button
            type="button"
            className="tavro-bench-close"
            aria-label="Close"
            title="Close (Esc)"
            onClick={close}
          >
            ×
          </button>
        </header>

        <div className="tavro-bench-body">
          <p id={`${id}-warning`} className="tavro-bench-warning">
            Running the GPU scenarios replaces the current page&apos;s content with generated scenes. Save
            your work first: this is a developer tool.
          </p>

          <fieldset className="tavro-bench-plan" disabled={running}>
            <legend className="tavro-bench-visually-hidden">What to run</legend>
            <div className="tavro-bench-settings">
              <label>
                <span>Nodes</span>
                <NodeCountSelect value={nodes} onChange={setNodes} />
              </label>
              <label>
                <span>Measure each scenario for</span>
                <select value={measureSeconds} onChange={(e) => setMeasureSeconds(Number(e.target.value))}>
                  {MEASURE_SECONDS.map((s) => (
                    <option key={s} value={s}>
                      {s} s
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <label className="tavro-bench-choice">
              <input type="checkbox" checked={runCpu} onChange={(e) => setRunCpu(e.target.checked)} />
              CPU suite
              <span className="tavro-bench-note">on a scratch document</span>
            </label>
            <div className="tavro-bench-group">
              <span className="tavro-bench-group-label">GPU scenarios</span>
              <div className="tavro-bench-choices">
                {BENCHMARK_SCENARIOS.map((name, index) => (
                  <label key={name} className="tavro-bench-choice">
                    <input
                      type="checkbox"
                      checked={chosen[index]}
                      onChange={(e) =>
                        setChosen((c) => c.map((on, i) => (i === index ? e.target.checked : on)))
                      }
                    />
                    {name}
                  </label>
                ))}
              </div>
            </div>
          </fieldset>

          <div className="tavro-bench-progress" role="status" aria-live="polite">
            {running && run.step ? (
              <>
                <span>{`Running ${run.step.label} (${run.step.index + 1} of ${run.step.total})…`}</span>
                <progress max={run.step.total} value={run.step.index} />
              </>
            ) : (
              <span>{statusLine(run, steps)}</span>
            )}
          </div>

          {run.cpuPlanned && (
            <section className="tavro-bench-section" aria-labelledby={`${id}-cpu`}>
              <h3 id={`${id}-cpu`}>CPU suite</h3>
              {run.cpu ? (
                <dl className="tavro-bench-figures">
                  {cpuRows(run.cpu).map(([label, value]) => (
                    <div key={label}>
                      <dt>{label}</dt>
                      <dd>{value}</dd>
                    </div>
                  ))}
                </dl>
              ) : (
                <p className={run.cpuError ? 'tavro-bench-failed' : 'tavro-bench-empty'}>
                  {run.cpuError ? `Failed: ${run.cpuError}` : running ? 'Waiting…' : 'Not run.'}
                </p>
              )}
            </section>
          )}

          {run.phase !== 'idle' && (run.gpu.length > 0 || running) && (
            <section className="tavro-bench-section" aria-labelledby={`${id}-gpu`}>
              <h3 id={`${id}-gpu`}>
                GPU scenarios
                <span className="tavro-bench-note">
                  {[`${run.nodes.toLocaleString('en-US')} nodes`, `${run.measureMs / 1000} s each`, backend]
                    .filter(Boolean)
                    .join(' · ')}
                </span>
              </h3>
              <div className="tavro-bench-table-wrap">
                <table className="tavro-bench-table">
                  <thead>
                    <tr>
                      {DIALOG_COLUMNS.map(([heading]) => (
                        <th key={heading} scope="col">
                          {heading}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {run.gpu.map((row) => (
                      <tr key={row.scenario} data-status={row.status === 'ok' ? 'ok' : 'problem'}>
                        {DIALOG_COLUMNS.map(([heading, cell], i) =>
                          i === 0 ? (
                            <th key={heading} scope="row">
                              {cell(row)}
                            </th>
                          ) : (
                            <td key={heading}>{cell(row)}</td>
                          ),
                        )}
                      </tr>
                    ))}
                    {running && run.step && run.step.label !== 'CPU suite' && (
                      <tr className="tavro-bench-pending">
                        <th scope="row">{run.step.label}</th>
                        <td colSpan={DIALOG_COLUMNS.length - 1}>Measuring…</td>
                      </tr>
                    )}
                  </tbody>
                </table>
              </div>
            </section>
          )}

          <section className="tavro-bench-section" aria-labelledby={`${id}-caps`}>
            <h3 id={`${id}-caps`}>Capabilities</h3>
            <dl className="tavro-bench-figures tavro-bench-capabilities">
              {capabilityRows(capabilities).map(([label, value]) => (
                <div key={label} data-wide={label === 'User agent'}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
          </section>
        </div>

        <footer className="tavro-bench-footer">
          <div className="tavro-bench-exports" role="group" aria-label="Export results">
            <span>Export</span>
            {EXPORTS.map(([format, label]) => (
              <button key={format} type="button" disabled={!canExport} onClick={() => save(format)}>
                {label}
              </button>
            ))}
          </div>
          {running ? (
            <button type="button" onClick={() => abort.current?.abort()}>
              Cancel
            </button>
          ) : (
            <button
              type="button"
              className="tavro-button-primary"
              disabled={steps === 0}
              onClick={start}
              autoFocus
            >
              {run.phase === 'idle' ? 'Run Benchmarks' : 'Run Again'}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}

function statusLine(run: RunState, steps: number): string {
  if (run.failure !== null) return `Stopped: ${run.failure}`;
  const count = run.gpu.length + (run.cpu || run.cpuError ? 1 : 0);
  if (run.phase === 'cancelled') return `Cancelled after ${count} of ${run.total} ${plural(run.total)}.`;
  if (run.phase === 'done') return `Finished ${count} ${plural(count)}.`;
  if (steps === 0) return 'Choose the CPU suite or a scenario to run.';
  return `${steps} ${plural(steps)} ready.`;
}

const plural = (n: number) => (n === 1 ? 'step' : 'steps');
