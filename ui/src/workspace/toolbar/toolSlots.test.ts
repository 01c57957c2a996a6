import { describe, expect, it } from 'vitest';
import { Tool } from '../../bridge/engineBridge';
import { nextMenuIndex, type MenuKey } from './menuFocus';
import {
  INITIAL_REMEMBERED_TOOLS,
  READ_ONLY_SLOTS,
  TOOL_INFO,
  TOOL_SLOTS,
  groupOfTool,
  rememberTool,
  slotTool,
  toolTitle,
  type RememberedTools,
} from './toolSlots';

describe('tool slots', () => {
  it('hold every tool exactly once, and the read-only slots only the viewing tools', () => {
    const tools = TOOL_SLOTS.flatMap((slot) => slot.tools);
    expect([...tools].sort((a, b) => a - b)).toEqual(Object.values(Tool).sort((a, b) => a - b));
    expect(READ_ONLY_SLOTS.map((slot) => slot.tools)).toEqual([[Tool.Select], [Tool.Hand], [Tool.Zoom]]);
    expect(TOOL_SLOTS.map((slot) => slot.flyoutLabel)).toEqual([
      'Selection tools',
      'Frame & Section tools',
      'Shape tools',
      'Drawing tools',
      undefined,
      undefined,
      undefined,
    ]);
  });

  it.each([
    [Tool.Rectangle, 'Rectangle (R)'],
    [Tool.Section, 'Section (⇧S)'],
    [Tool.Arrow, 'Arrow (Shift+L)'],
    [Tool.Pencil, 'Pencil (Shift+P)'],
    [Tool.Polygon, 'Polygon'],
    [Tool.Star, 'Star'],
    [Tool.DirectSelect, 'Direct Select (A)'],
    [99, 'Tool 99'],
  ])('titles tool %i "%s"', (tool, title) => {
    expect(toolTitle(tool)).toBe(title);
  });

  it('gives a label to every tool', () => {
    for (const tool of Object.values(Tool)) expect(TOOL_INFO[tool].label).not.toBe('');
  });
});

describe('remembered tools', () => {
  const initial = INITIAL_REMEMBERED_TOOLS;

  it.each([
    ['a shape', Tool.Star, { ...initial, shapes: Tool.Star }],
    ['a selection tool', Tool.Scale, { ...initial, selection: Tool.Scale }],
    ['a frame tool', Tool.Section, { ...initial, frame: Tool.Section }],
    ['a drawing tool', Tool.Pencil, { ...initial, drawing: Tool.Pencil }],
  ])('choosing %s makes it its group remembered tool', (_what, tool, expected) => {
    expect(rememberTool(initial, tool)).toEqual(expected);
  });

  it.each([
    ['a single-tool slot', Tool.Text],
    ['the hand', Tool.Hand],
    ['an unknown tool', 42],
    ['the tool already remembered', Tool.Rectangle],
  ])('choosing %s leaves the state as it was', (_what, tool) => {
    expect(rememberTool(initial, tool)).toBe(initial);
  });

  it('starts from Select, Frame, Rectangle and Pen', () => {
    expect(initial).toEqual({
      selection: Tool.Select,
      frame: Tool.Frame,
      shapes: Tool.Rectangle,
      drawing: Tool.Pen,
    });
  });

  it.each([Tool.Select, Tool.Frame, Tool.Rectangle, Tool.Pen, Tool.Text])('finds the group of %i', (tool) => {
    const slot = TOOL_SLOTS.find((s) => s.tools.includes(tool))!;
    expect(groupOfTool(tool)).toBe(slot.group);
  });

  const remembered: RememberedTools = { ...initial, shapes: Tool.Star };
  const shapes = TOOL_SLOTS[2];
  const text = TOOL_SLOTS[4];
  it.each([
    ['the active tool when the slot holds it', shapes, Tool.Ellipse, Tool.Ellipse],
    ['the remembered tool when another slot is active', shapes, Tool.Hand, Tool.Star],
    ['its one tool for a single-tool slot', text, Tool.Select, Tool.Text],
  ])('a slot shows %s', (_what, slot, active, shown) => {
    expect(slotTool(slot, remembered, active)).toBe(shown);
  });
});

describe('menu focus order', () => {
  it.each<[string, number, number, MenuKey, number]>([
    ['Down from nothing', 3, -1, 'ArrowDown', 0],
    ['Up from nothing', 3, -1, 'ArrowUp', 2],
    ['Down', 3, 0, 'ArrowDown', 1],
    ['Down wraps', 3, 2, 'ArrowDown', 0],
    ['Up wraps', 3, 0, 'ArrowUp', 2],
    ['Home', 3, 2, 'Home', 0],
    ['End', 3, 0, 'End', 2],
    ['an empty menu', 0, -1, 'ArrowDown', -1],
  ])('%s', (_what, count, current, key, expected) => {
    expect(nextMenuIndex(count, current, key)).toBe(expected);
  });
});
