// The editor screen's state: makes one engine bridge for the canvas once it
// exists, keeps what the panels read from it current as the engine reports
// changes, and disposes the bridge when the screen goes.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { DiagnosticsSnapshot } from '../bridge/diagnostics';
import { EngineBridge, Tool, type EngineBridgeOptions } from '../bridge/engineBridge';
import type { CustomGuide, FrameTitle, Measurements, PageInfo, SelectedNodeProps } from '../bridge/readouts';
import { EngineChange } from '../engine/engineApi';
import { AutosaveMessage, type RecoveryOffer } from '../persistence/autosave';
import type { EditorPreferences } from '../shell/preferences';
import { errorMessage } from '../shell/errorMessage';

declare global {
  interface Window {
    /** The mounted editor's bridge, for automation and the developer console. */
    __TAVRO_EDITOR__?: EngineBridge;
  }
}

export interface EditorState {
  bridge: EngineBridge | null;
  /** The bridge has its engine and the screen has read its first state. */
  ready: boolean;
  /** Why the editor could not start (module or engine creation). */
  editorError: string | null;
  /** A renderer failure the frame loop could not mend. */
  graphicsError: string | null;
  notice: string | null;
  diagnostics: DiagnosticsSnapshot | null;
  pages: PageInfo[];
  guides: CustomGuide[];
  frameTitles: FrameTitle[];
  measurements: Measurements;
  tool: number;
  selectedProps: SelectedNodeProps;
  /** Goes up whenever the layer rows may have changed. */
  layerVersion: number;
  recoveryOffer: RecoveryOffer | null;
  setNotice: (message: string | null) => void;
  setTool: (tool: number) => void;
  /** Hides the error bar when the renderer is back. */
  retryGraphics: () => Promise<void>;
  /** The recovery dialog was answered. */
  closeRecovery: () => void;
}

export interface EditorStateOptions {
  preferences: EditorPreferences;
  readOnly?: boolean;
  /** Replaces parts of the bridge's set-up (tests). */
  bridgeOptions?: Partial<EngineBridgeOptions>;
}

export function useEditorState(
  canvas: HTMLCanvasElement | null,
  { preferences, readOnly = false, bridgeOptions }: EditorStateOptions,
): EditorState {
  const [bridge, setBridge] = useState<EngineBridge | null>(null);
  const [ready, setReady] = useState(false);
  const [editorError, setEditorError] = useState<string | null>(null);
  const [graphicsError, setGraphicsError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [diagnostics, setDiagnostics] = useState<DiagnosticsSnapshot | null>(null);
  const [pages, setPages] = useState<PageInfo[]>([]);
  const [guides, setGuides] = useState<CustomGuide[]>([]);
  const [frameTitles, setFrameTitles] = useState<FrameTitle[]>([]);
  const [measurements, setMeasurements] = useState<Measurements>(null);
  const [tool, setToolState] = useState<number>(Tool.Select);
  const [selectedProps, setSelectedProps] = useState<SelectedNodeProps>(null);
  const [layerVersion, setLayerVersion] = useState(0);
  const [recoveryOffer, setRecoveryOffer] = useState<RecoveryOffer | null>(null);

  // The tool last chosen in the UI, re-applied when a new bridge starts.
  const chosenTool = useRef<number>(Tool.Select);
  const preferencesRef = useRef(preferences);
  useEffect(() => {
    preferencesRef.current = preferences;
  }, [preferences]);
  const bridgeOptionsRef = useRef(bridgeOptions);

  useEffect(() => {
    if (!canvas) return undefined;
    const made = new EngineBridge();
    let unmounted = false;

    const refresh = (bits: number) => {
      if (unmounted) return;
      if (bits & EngineChange.PagesChanged) setGuides(made.getCustomGuides());
      // The page list carries each page's node count, which edits change too.
      if (bits & (EngineChange.PagesChanged | EngineChange.DocumentChanged)) setPages(made.getPages());
      if (bits & (EngineChange.LayersChanged | EngineChange.SelectionChanged)) setLayerVersion((v) => v + 1);
      if (bits & (EngineChange.SelectionChanged | EngineChange.DocumentChanged)) {
        setToolState(made.getTool());
        setSelectedProps(made.getSelectedNodeProps());
        setGuides(made.getCustomGuides());
      }
      const snapshot = made.getDiagnostics();
      if (snapshot) setDiagnostics(snapshot);
    };

    made
      .init({
        canvas,
        diagnosticsIntervalMs: 250,
        onDiagnostics: (snapshot) => !unmounted && setDiagnostics(snapshot),
        onEvents: refresh,
        onMeasurements: (m) => !unmounted && setMeasurements(m),
        onFrameTitles: (titles) => !unmounted && setFrameTitles(titles),
        onError: (message) => !unmounted && setGraphicsError(message),
        onNotice: (message) => !unmounted && setNotice(message),
        ...bridgeOptionsRef.current,
      })
      .then(async () => {
        if (unmounted || !made.ready) return;
        const p = preferencesRef.current;
        made.setEditorViewOptions(p.showGrid, p.gridSpacing, p.snapToGrid, p.snapToObjects, p.showGuides);
        made.setDisableLocalAutosave(false);
        made.setReadOnly(readOnly);
        made.setTool(chosenTool.current);
        setToolState(made.getTool());
        setPages(made.getPages());
        setGuides(made.getCustomGuides());
        setLayerVersion((v) => v + 1);
        setDiagnostics(made.getDiagnostics());
        setBridge(made);
        setReady(true);
        window.__TAVRO_EDITOR__ = made;
        try {
          const offer = await made.checkRecovery();
          if (!unmounted && offer) setRecoveryOffer(offer);
        } catch {
          if (!unmounted) setNotice(AutosaveMessage.readFailed);
        }
      })
      .catch((error: unknown) => {
        if (!unmounted) setEditorError(errorMessage(error));
      });

    return () => {
      unmounted = true;
      made.dispose();
      if (window.__TAVRO_EDITOR__ === made) delete window.__TAVRO_EDITOR__;
      setBridge(null);
      setReady(false);
    };
  }, [canvas, readOnly]);

  // View preferences reach the engine whenever one of them changes.
  const { showGrid, gridSpacing, snapToGrid, snapToObjects, showGuides } = preferences;
  useEffect(() => {
    if (ready) bridge?.setEditorViewOptions(showGrid, gridSpacing, snapToGrid, snapToObjects, showGuides);
  }, [ready, bridge, showGrid, gridSpacing, snapToGrid, snapToObjects, showGuides]);

  const setTool = useCallback(
    (next: number) => {
      chosenTool.current = next;
      bridge?.setTool(next);
      setToolState(bridge?.getTool() ?? next);
    },
    [bridge],
  );

  const retryGraphics = useCallback(async () => {
    if (bridge && (await bridge.recoverRenderer())) setGraphicsError(null);
  }, [bridge]);

  const closeRecovery = useCallback(() => setRecoveryOffer(null), []);

  return {
    bridge,
    ready,
    editorError,
    graphicsError,
    notice,
    diagnostics,
    pages,
    guides,
    frameTitles,
    measurements,
    tool,
    selectedProps,
    layerVersion,
    recoveryOffer,
    setNotice,
    setTool,
    retryGraphics,
    closeRecovery,
  };
}
