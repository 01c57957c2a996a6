// The toolbar's tool slots: which tools share a slot, what each tool is
// called and which key picks it, and the tool each slot remembers. The
// remembered tools are view state of the toolbar; the engine knows only the
// active tool.
import { Tool } from '../../bridge/engineBridge';

export type ToolId = (typeof Tool)[keyof typeof Tool];

export interface ToolInfo {
  label: string;
  /** The key shown beside the tool; none for tools without one. */
  shortcut?: string;
}

export const TOOL_INFO: Readonly<Record<ToolId, ToolInfo>> = {
  [Tool.Select]: { label: 'Select', shortcut: 'V' },
  [Tool.DirectSelect]: { label: 'Direct Select', shortcut: 'A' },
  [Tool.Scale]: { label: 'Scale', shortcut: 'K' },
  [Tool.Frame]: { label: 'Frame', shortcut: 'F' },
  [Tool.Section]: { label: 'Section', shortcut: '⇧S' },
  [Tool.Rectangle]: { label: 'Rectangle', shortcut: 'R' },
  [Tool.Ellipse]: { label: 'Ellipse', shortcut: 'O' },
  [Tool.Line]: { label: 'Line', shortcut: 'L' },
  [Tool.Arrow]: { label: 'Arrow', shortcut: 'Shift+L' },
  [Tool.Polygon]: { label: 'Polygon' },
  [Tool.Star]: { label: 'Star' },
  [Tool.Pen]: { label: 'Pen', shortcut: 'P' },
  [Tool.Pencil]: { label: 'Pencil', shortcut: 'Shift+P' },
  [Tool.Text]: { label: 'Text', shortcut: 'T' },
  [Tool.Hand]: { label: 'Hand', shortcut: 'H' },
  [Tool.Zoom]: { label: 'Zoom', shortcut: 'Z' },
};

/** A button's title for a tool: "Rectangle (R)", or the label alone. */
export function toolTitle(tool: number): string {
  const info = TOOL_INFO[tool as ToolId] as ToolInfo | undefined;
  if (!info) return `Tool ${tool}`;
  return info.shortcut ? `${info.label} (${info.shortcut})` : info.label;
}

export type SlotGroupId = 'selection' | 'frame' | 'shapes' | 'drawing';

export interface ToolSlot {
  /** The group of a slot with a flyout; single-tool slots have none. */
  group?: SlotGroupId;
  /** Label of the chevron that opens the flyout. */
  flyoutLabel?: string;
  /** The slot's tools in flyout order; a single-tool slot has one. */
  tools: readonly ToolId[];
}

export const TOOL_SLOTS: readonly ToolSlot[] = [
  {
    group: 'selection',
    flyoutLabel: 'Selection tools',
    tools: [Tool.Select, Tool.DirectSelect, Tool.Scale],
  },
  { group: 'frame', flyoutLabel: 'Frame & Section tools', tools: [Tool.Frame, Tool.Section] },
  {
    group: 'shapes',
    flyoutLabel: 'Shape tools',
    tools: [Tool.Rectangle, Tool.Ellipse, Tool.Line, Tool.Arrow, Tool.Polygon, Tool.Star],
  },
  { group: 'drawing', flyoutLabel: 'Drawing tools', tools: [Tool.Pen, Tool.Pencil] },
  { tools: [Tool.Text] },
  { tools: [Tool.Hand] },
  { tools: [Tool.Zoom] },
];

/** Read-only documents offer only the tools that change nothing. */
export const READ_ONLY_SLOTS: readonly ToolSlot[] = [
  { tools: [Tool.Select] },
  { tools: [Tool.Hand] },
  { tools: [Tool.Zoom] },
];

/** The tool each group's slot remembers. */
export type RememberedTools = Readonly<Record<SlotGroupId, ToolId>>;

export const INITIAL_REMEMBERED_TOOLS: RememberedTools = {
  selection: Tool.Select,
  frame: Tool.Frame,
  shapes: Tool.Rectangle,
  drawing: Tool.Pen,
};

/** The group whose slot holds `tool`, if the tool shares a slot. */
export function groupOfTool(tool: number): SlotGroupId | undefined {
  return TOOL_SLOTS.find((slot) => slot.group && slot.tools.includes(tool as ToolId))?.group;
}

/**
 * The remembered tools after `tool` was chosen from a slot or its flyout: the
 * tool's group now remembers it. The same object comes back when nothing changes
 * (a single-tool slot, an unknown tool, the tool already remembered).
 */
export function rememberTool(remembered: RememberedTools, tool: number): RememberedTools {
  const group = groupOfTool(tool);
  if (!group || remembered[group] === tool) return remembered;
  return { ...remembered, [group]: tool as ToolId };
}

/** The tool a slot shows: the active tool when it is one of the slot's, else the remembered one. */
export function slotTool(slot: ToolSlot, remembered: RememberedTools, activeTool: number): ToolId {
  if (slot.tools.includes(activeTool as ToolId)) return activeTool as ToolId;
  return slot.group ? remembered[slot.group] : slot.tools[0];
}
