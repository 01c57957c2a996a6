// The editor screen: the toolbar across the top, pages and layers on the
// left, the canvas in the middle with the editor-wide status surfaces over it
// (notice line, graphics error bar, diagnostics) and the hidden field of text
// editing, the selection on the right; the recovery and benchmark dialogs;
// the canvas shortcuts and, on desktop, the host's menu actions and opened
// files.
import { useCallback, useEffect, useEffectEvent, useMemo, useState } from 'react';
import { ImageDown, PanelRightClose } from 'lucide-react';
import { useLocation } from 'react-router';
import { isDesktop, invokeHost } from '../bridge/host';
import { MENU_ACTION_EVENT, OPEN_FILE_EVENT } from '../bridge/events';
import { Tool, type EngineBridgeOptions } from '../bridge/engineBridge';
import { documentNameFromPath } from '../shell/documentName';
import { loadPreferences, updatePreferences, type EditorPreferences } from '../shell/preferences';
import { useHostEvent } from '../shell/useHostEvent';
import { canvasShortcut, isOwnKeyTarget, suppressesDefault } from '../input/canvasShortcuts';
import { useCanvasDrop } from '../input/useCanvasDrop';
import { CanvasTextInput } from '../input/text/CanvasTextInput';
import { useClipboardEvents } from '../input/useClipboardEvents';
import { importsSvg, mediaImporterOf } from '../input/mediaImport';
import { useDocumentCommands } from '../files/useDocumentCommands';
import { desktopFileHandle } from '../files/documentFiles';
import { buildEditorCommands, runCommand } from '../commands/editorCommands';
import { CommandPalette } from '../commands/CommandPalette';
import { ContextMenu } from '../commands/ContextMenu';
import { BenchmarkDialog } from './BenchmarkDialog';
import { useBenchmarkState } from './BenchmarkControls';
import { DiagnosticsOverlay } from './DiagnosticsOverlay';
import { PanelBoundary } from './PanelBoundary';
import { RecoveryDialog } from './RecoveryDialog';
import { RenameLayersDialog } from './rename/RenameLayersDialog';
import type { RenameItem } from './rename/renameLayers';
import { LayersPanel } from './layers/LayersPanel';
import { LeftSidebar } from './sidebar/LeftSidebar';
import { SelectionSummary } from './sidebar/SelectionSummary';
import { ShapeSections } from './shape/ShapeSections';
import { ExportSection } from './export/ExportSection';
import { SidePanel } from './sidebar/SidePanel';
import { StatusChip } from './StatusChip';
import { Toolbar } from './toolbar/Toolbar';
import { useEditorState } from './useEditorState';
import { useWindowWidth } from './useWindowWidth';
import './EditorScreen.css';

/** Narrower windows get the hint in place of the workspace. */
export const MIN_WORKSPACE_WIDTH = 1024;

export const OPEN_FILE_FAILED = 'Could not open .tavro file.';

/** The name exports of the selection are called after: the one selected layer's, else none. */
function selectedLayerName(props: Record<string, unknown>): string {
  const mixed = (props.mixed ?? {}) as Record<string, boolean>;
  return typeof props.name === 'string' && !mixed.name ? props.name : '';
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

export interface EditorScreenProps {
  /** Replaces parts of the bridge's set-up (tests). */
  bridgeOptions?: Partial<EngineBridgeOptions>;
}

export function EditorScreen({ bridgeOptions }: EditorScreenProps) {
  const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
  const [preferences, setPreferences] = useState<EditorPreferences>(() => loadPreferences());
  const { search } = useLocation();
  const query = useMemo(() => new URLSearchParams(search), [search]);
  const [showDiagnostics, setShowDiagnostics] = useState(() => query.get('diagnostics') === '1');
  const [showBenchModal, setShowBenchModal] = useState(() => query.get('benchmark') === '1');
  const editor = useEditorState(canvas, { preferences, bridgeOptions });
  const { bridge, ready, diagnostics, setNotice } = editor;
  const benchmark = useBenchmarkState(bridge);
  const narrow = useWindowWidth() < MIN_WORKSPACE_WIDTH;

  const updatePrefs = useCallback((change: Partial<EditorPreferences>) => {
    setPreferences(updatePreferences(change));
  }, []);

  const selectedCount = diagnostics?.selectedNodes ?? 0;
  const documentActions = useDocumentCommands(bridge, setNotice);

  // The command palette and the context menu (a new key for each right click, so that it takes the focus).
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [contextMenu, setContextMenu] = useState<{ x: number; y: number; key: number } | null>(null);
  const openContextMenu = useCallback(
    (x: number, y: number) => setContextMenu((menu) => ({ x, y, key: (menu?.key ?? 0) + 1 })),
    [],
  );

  // Rename Layers works on the selected rows of the layer tree, in its order.
  const [renameItems, setRenameItems] = useState<RenameItem[] | null>(null);
  const openRenameLayers = useCallback(() => {
    if (!bridge) return;
    const items = bridge
      .getLayerRange(0, 10000)
      .filter((row) => row.selected)
      .map(({ id, name }) => ({ id, name }));
    if (items.length > 0) setRenameItems(items);
  }, [bridge]);
  const applyRenames = (renames: { id: string; name: string }[]) => {
    if (!bridge) return;
    bridge.beginTransaction('Rename Layers');
    try {
      for (const { id, name } of renames) bridge.renameNode(id, name);
      bridge.commitTransaction();
      setRenameItems(null);
    } catch (error) {
      bridge.cancelTransaction();
      setNotice(messageOf(error));
    }
  };
  const readOnly = bridge?.isReadOnly ?? false;
  const commands = useMemo(
    () =>
      bridge
        ? buildEditorCommands(
            bridge,
            {
              readOnly: bridge.isReadOnly,
              selectedCount,
              canUndo: (diagnostics?.undoCount ?? 0) > 0,
              canRedo: (diagnostics?.redoCount ?? 0) > 0,
              showGrid: preferences.showGrid,
              showRulers: preferences.showRulers,
              snapToObjects: preferences.snapToObjects,
              showDiagnostics,
              cloudFile: false,
              canImportSvg: importsSvg(mediaImporterOf(bridge)),
              canExportSvg: 'exportSelectedSvg' in bridge,
              canCreateComponent: false,
            },
            {
              ...documentActions,
              createComponent: () => undefined,
              toggleGrid: () => updatePrefs({ showGrid: !preferences.showGrid }),
              toggleRulers: () => updatePrefs({ showRulers: !preferences.showRulers }),
              toggleSnapToObjects: () => updatePrefs({ snapToObjects: !preferences.snapToObjects }),
              toggleDiagnostics: () => setShowDiagnostics((shown) => !shown),
              openBenchSuite: () => setShowBenchModal(true),
              openRenameLayers,
            },
          )
        : [],
    [
      bridge,
      selectedCount,
      diagnostics?.undoCount,
      diagnostics?.redoCount,
      preferences,
      showDiagnostics,
      updatePrefs,
      openRenameLayers,
      documentActions,
    ],
  );

  // The application menu's choices, once the bridge is ready.
  const menuListening = useHostEvent<string>(
    MENU_ACTION_EVENT,
    (id) => {
      if (typeof id === 'string') runCommand(commands, id);
    },
    ready,
  );

  // A document opened in place of the current one: a file the desktop opens in this window, or one
  // dropped onto the canvas.
  const openDocument = useCallback(
    (bytes: Uint8Array, fileName: string): boolean => {
      if (!bridge) return false;
      try {
        bridge.loadTavroBytes(bytes, { documentName: documentNameFromPath(fileName) });
        setNotice(null);
        return true;
      } catch (error) {
        setNotice(messageOf(error) || OPEN_FILE_FAILED);
        return false;
      }
    },
    [bridge, setNotice],
  );

  // Documents the desktop opens in this window (double-clicked files, a second launch).
  const openListening = useHostEvent<string>(
    OPEN_FILE_EVENT,
    (path) => {
      if (typeof path !== 'string' || !bridge) return;
      invokeHost('read_tavro_file', { path })
        .then((bytes) => {
          if (!openDocument(new Uint8Array(bytes), path)) return;
          // Save writes the file back (the host approved it when the system handed it over).
          bridge.setDocumentFile(desktopFileHandle(path));
        })
        .catch((error: unknown) => setNotice(messageOf(error) || OPEN_FILE_FAILED));
    },
    ready && !bridge?.isReadOnly,
  );

  useClipboardEvents(bridge, ready, setNotice);
  const drop = useCanvasDrop({ bridge, canvas, setNotice, openDocument });

  // The canvas's keyboard shortcuts. The listener reads the current state when a key arrives, so it is added
  // once per bridge rather than after every change of the selection or the preferences.
  const { setTool } = editor;
  const onShortcutKey = useEffectEvent((event: KeyboardEvent) => {
    if (!bridge || event.defaultPrevented || isOwnKeyTarget(event.target)) return;
    const action = canvasShortcut(event, {
      readOnly: bridge.isReadOnly,
      selectedCount,
      nudgeSmall: preferences.nudgeSmall,
      nudgeLarge: preferences.nudgeLarge,
    });
    if (!action) return;
    if (suppressesDefault(action)) event.preventDefault();
    switch (action.kind) {
      case 'palette':
        setPaletteOpen((open) => !open);
        return;
      case 'save':
        return documentActions.saveDocument(action.askLocation);
      case 'selectAll':
        if (bridge.isVectorEditing()) return void bridge.vectorSelectAllVertices();
        return bridge.selectAll();
      case 'zoomToFit':
        return bridge.zoomToFit();
      case 'zoomToSelection':
        return bridge.zoomToSelection();
      case 'escape':
        if (bridge.cancelInteraction()) return;
        if (paletteOpen || contextMenu || showBenchModal) {
          setPaletteOpen(false);
          setContextMenu(null);
          setShowBenchModal(false);
          return;
        }
        bridge.clearSelection();
        return;
      case 'tool':
        return setTool(action.tool);
      case 'undo':
        bridge.undo();
        return;
      case 'redo':
        bridge.redo();
        return;
      case 'duplicate':
        return bridge.duplicateSelected();
      case 'rename':
        return openRenameLayers();
      case 'group':
        return bridge.groupSelected();
      case 'ungroup':
        return bridge.ungroupSelected();
      case 'delete':
        if (bridge.isVectorEditing()) return void bridge.vectorDeleteSelectedVertices();
        return bridge.deleteSelected();
      case 'nudge':
        if (bridge.isVectorEditing()) return void bridge.vectorNudgeSelectedVertices(action.dx, action.dy);
        return bridge.nudgeSelected(action.dx, action.dy);
      case 'enter':
        if (editor.tool === Tool.Pen) return bridge.completePenPath(false);
        if (bridge.isVectorEditing()) return bridge.exitVectorEditMode();
        return void bridge.enterVectorEditMode();
    }
  });
  useEffect(() => {
    if (!bridge || !ready) return undefined;
    const onKeyDown = (event: KeyboardEvent) => onShortcutKey(event);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [bridge, ready]);

  return (
    <div
      className="tavro-editor"
      data-testid="editor"
      data-ready={ready}
      data-desktop={isDesktop()}
      data-listening={menuListening}
      data-open-listening={openListening}
      data-document-name={diagnostics?.documentName ?? ''}
    >
      <PanelBoundary name="The toolbar">
        <Toolbar
          tool={editor.tool}
          onToolChange={setTool}
          commands={commands}
          diagnostics={diagnostics}
          onRenameDocument={(name) => bridge?.renameDocument(name)}
          onUndo={() => bridge?.undo()}
          onRedo={() => bridge?.redo()}
          onZoomOut={() => bridge?.zoomOut()}
          onZoomTo100={() => bridge?.zoomTo100()}
          onZoomIn={() => bridge?.zoomIn()}
          onOpenPalette={() => setPaletteOpen(true)}
          desktop={isDesktop()}
          readOnly={readOnly}
          narrow={narrow}
        />
      </PanelBoundary>
      <main className="tavro-workspace" hidden={narrow}>
        <SidePanel
          side="left"
          width={preferences.leftSidebarWidth}
          minWidth={180}
          maxWidth={420}
          collapsed={preferences.leftCollapsed}
          expandLabel="Expand Layers"
          onResize={(width) => updatePrefs({ leftSidebarWidth: width })}
          onExpand={() => updatePrefs({ leftCollapsed: false })}
        >
          {bridge && (
            <PanelBoundary name="Pages and layers">
              <LeftSidebar
                pages={editor.pages}
                bridge={bridge}
                readOnly={readOnly}
                totalNodes={diagnostics?.totalNodes ?? 0}
                componentCount={0}
                layers={
                  <LayersPanel
                    bridge={bridge}
                    layerVersion={editor.layerVersion}
                    readOnly={readOnly}
                    onError={setNotice}
                    onContextMenu={openContextMenu}
                  />
                }
                assets={
                  <p className="tavro-sidebar-empty">
                    Select layers and create a component. Insert creates a linked instance you can reuse and
                    customize.
                  </p>
                }
                onError={setNotice}
                onCollapse={() => updatePrefs({ leftCollapsed: true })}
              />
            </PanelBoundary>
          )}
        </SidePanel>
        <div
          className="tavro-viewport"
          {...drop.handlers}
          onContextMenu={(event) => {
            event.preventDefault();
            openContextMenu(event.clientX, event.clientY);
          }}
        >
          <canvas ref={setCanvas} className={`tavro-canvas tool-${editor.tool}`} data-testid="canvas" />
          {bridge && <CanvasTextInput bridge={bridge} canvas={canvas} />}
          <div className="tavro-frame-titles" aria-hidden="true">
            {editor.frameTitles.map((title) => (
              <span
                key={title.id}
                className="tavro-frame-title"
                data-selected={title.selected}
                style={{ left: title.x, top: title.y, maxWidth: Math.max(0, title.width) }}
              >
                {title.name}
              </span>
            ))}
          </div>
          {diagnostics && <StatusChip tool={editor.tool} diagnostics={diagnostics} />}
          <div className="tavro-status-stack">
            {(editor.editorError ?? editor.graphicsError) !== null && (
              <div className="tavro-graphics-error" role="alert" data-testid="graphics-error">
                <span>Graphics Error: {editor.editorError ?? editor.graphicsError}</span>
                {editor.editorError === null && (
                  <button type="button" onClick={() => void editor.retryGraphics()}>
                    Retry Graphics
                  </button>
                )}
              </div>
            )}
            {editor.notice !== null && (
              <div className="tavro-notice" role="status" data-testid="notice">
                <span>{editor.notice}</span>
                <button type="button" onClick={() => setNotice(null)}>
                  Dismiss
                </button>
              </div>
            )}
          </div>
          {drop.dragging && (
            <div className="tavro-drop-overlay" data-testid="drop-overlay">
              <div className="tavro-drop-overlay-label">
                <ImageDown size={18} aria-hidden="true" />
                <span>Drop images or SVG files onto canvas</span>
              </div>
            </div>
          )}
          {showDiagnostics && diagnostics && (
            <DiagnosticsOverlay
              diagnostics={diagnostics}
              benchmark={benchmark}
              onOpenBenchSuite={() => setShowBenchModal(true)}
            />
          )}
        </div>
        <SidePanel
          side="right"
          width={preferences.rightSidebarWidth}
          minWidth={220}
          maxWidth={440}
          collapsed={preferences.rightCollapsed}
          expandLabel="Expand Design Panel"
          onResize={(width) => updatePrefs({ rightSidebarWidth: width })}
          onExpand={() => updatePrefs({ rightCollapsed: false })}
        >
          <header className="tavro-sidebar-heading">
            <span>Design</span>
            <button
              type="button"
              className="tavro-icon-button"
              title="Collapse Design Panel"
              aria-label="Collapse Design Panel"
              onClick={() => updatePrefs({ rightCollapsed: true })}
            >
              <PanelRightClose size={14} />
            </button>
          </header>
          <PanelBoundary name="The design panel">
            <SelectionSummary props={editor.selectedProps} />
            {bridge && editor.selectedProps && (
              <ShapeSections
                bridge={bridge}
                layerVersion={editor.layerVersion}
                diagnostics={diagnostics}
                selectedCount={
                  typeof editor.selectedProps.selectedCount === 'number'
                    ? editor.selectedProps.selectedCount
                    : 1
                }
                kind={typeof editor.selectedProps.kind === 'number' ? editor.selectedProps.kind : 0}
              />
            )}
            {bridge && editor.selectedProps && (
              <ExportSection
                bridge={bridge}
                layerName={selectedLayerName(editor.selectedProps)}
                selectionKey={`${editor.layerVersion}`}
                onNotice={setNotice}
              />
            )}
          </PanelBoundary>
        </SidePanel>
      </main>
      {narrow && (
        <div className="tavro-small-window" data-testid="small-window-hint">
          <h1>A little more room to create</h1>
          <p>
            The design workspace works best in a desktop window. Widen your window to at least 1024 px to use
            the canvas and property panels.
          </p>
          <p className="tavro-small-window-note">Your local document stays in this browser.</p>
        </div>
      )}
      {editor.recoveryOffer && bridge && (
        <RecoveryDialog offer={editor.recoveryOffer} bridge={bridge} onClose={editor.closeRecovery} />
      )}
      {paletteOpen && <CommandPalette commands={commands} onClose={() => setPaletteOpen(false)} />}
      {contextMenu && (
        <ContextMenu
          key={contextMenu.key}
          commands={commands}
          x={contextMenu.x}
          y={contextMenu.y}
          onClose={() => setContextMenu(null)}
        />
      )}
      {renameItems && (
        <RenameLayersDialog items={renameItems} onApply={applyRenames} onClose={() => setRenameItems(null)} />
      )}
      {showBenchModal && !editor.recoveryOffer && benchmark.target && (
        <BenchmarkDialog
          target={benchmark.target}
          continuousRender={benchmark.continuousRender}
          onClose={() => setShowBenchModal(false)}
        />
      )}
    </div>
  );
}
