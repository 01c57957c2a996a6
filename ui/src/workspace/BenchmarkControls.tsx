// The benchmark controls of the diagnostics overlay, and the editor screen's
// benchmark state (continuous drawing, stress run) that they and the
// hardware benchmark dialog share.
import { useId, useMemo, useState } from 'react';
import type { EngineBridge } from '../bridge/engineBridge';
import {
  BENCHMARK_NODE_COUNTS,
  BENCHMARK_SCENARIOS,
  DEFAULT_BENCHMARK_NODES,
  type BenchmarkTarget,
} from './BenchmarkRun';
import './Benchmark.css';

export interface BenchmarkState {
  continuousRender: boolean;
  stressRunning: boolean;
  /** The bridge's benchmark calls; the ones that start or stop something keep the state above current. */
  target: BenchmarkTarget | null;
}

/** The benchmark state of one editor screen; a new bridge starts with nothing running. */
export function useBenchmarkState(bridge: EngineBridge | null): BenchmarkState {
  const [continuousRender, setContinuous] = useState(false);
  const [stressRunning, setStress] = useState(false);
  const [owner, setOwner] = useState(bridge);
  if (owner !== bridge) {
    setOwner(bridge);
    setContinuous(false);
    setStress(false);
  }
  const target = useMemo<BenchmarkTarget | null>(
    () =>
      bridge && {
        generateBenchmark: (scenario, count) => bridge.generateBenchmark(scenario, count),
        startStressBenchmark: (scenario) => {
          bridge.startStressBenchmark(scenario);
          setStress(true);
        },
        stopStressBenchmark: () => {
          bridge.stopStressBenchmark();
          setStress(false);
        },
        setContinuousRender: (on) => {
          bridge.setContinuousRender(on);
          setContinuous(on);
        },
        clearDocument: () => bridge.clearDocument(),
        getDiagnostics: () => bridge.getDiagnostics(),
        runWasmCpuBenchmark: (count) => bridge.runWasmCpuBenchmark(count),
        getCapabilities: () => bridge.getCapabilities(),
      },
    [bridge],
  );
  return { continuousRender, stressRunning, target };
}

/** The node counts the benchmarks offer. */
export function NodeCountSelect({ value, onChange }: { value: number; onChange: (count: number) => void }) {
  return (
    <select value={value} onChange={(e) => onChange(Number(e.target.value))}>
      {BENCHMARK_NODE_COUNTS.map((count) => (
        <option key={count} value={count}>
          {count.toLocaleString('en-US')}
        </option>
      ))}
    </select>
  );
}

export interface BenchmarkControlsProps {
  state: BenchmarkState;
  onOpenBenchSuite: () => void;
}

export function BenchmarkControls({ state, onOpenBenchSuite }: BenchmarkControlsProps) {
  const [scenario, setScenario] = useState(0);
  const [nodes, setNodes] = useState<number>(DEFAULT_BENCHMARK_NODES);
  const id = useId();
  const { target, stressRunning, continuousRender } = state;
  const disabled = target === null;
  return (
    <section className="tavro-bench-controls" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`}>Benchmark Controls</h3>
      <label className="tavro-bench-field">
        <span>Scenario</span>
        <select value={scenario} onChange={(e) => setScenario(Number(e.target.value))}>
          {BENCHMARK_SCENARIOS.map((name, index) => (
            <option key={name} value={index}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <label className="tavro-bench-field">
        <span>Nodes</span>
        <NodeCountSelect value={nodes} onChange={setNodes} />
      </label>
      <div className="tavro-bench-actions">
        <button type="button" disabled={disabled} onClick={() => target?.generateBenchmark(scenario, nodes)}>
          Generate
        </button>
        <button
          type="button"
          disabled={disabled}
          data-running={stressRunning}
          onClick={() =>
            stressRunning ? target?.stopStressBenchmark() : target?.startStressBenchmark(scenario)
          }
        >
          {stressRunning ? 'Stop' : 'Run Stress'}
        </button>
        <button type="button" disabled={disabled} onClick={() => target?.clearDocument()}>
          Clear
        </button>
      </div>
      <label className="tavro-bench-switch">
        <input
          type="checkbox"
          role="switch"
          disabled={disabled}
          checked={continuousRender}
          onChange={(e) => target?.setContinuousRender(e.target.checked)}
        />
        <span>Continuous Render</span>
      </label>
      <button type="button" className="tavro-bench-open" onClick={onOpenBenchSuite}>
        Open Hardware Bench Suite
      </button>
    </section>
  );
}
