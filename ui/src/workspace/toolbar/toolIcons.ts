// The icon of each tool in the slots and flyouts.
import {
  Circle,
  Frame,
  Hand,
  MousePointer2,
  MoveUpRight,
  Pencil,
  PenTool,
  Scaling,
  Search,
  Slash,
  Square,
  SquareDashedTopSolid,
  Star,
  Triangle,
  Type,
  SquareMousePointer,
  type LucideIcon,
} from 'lucide-react';
import { Tool } from '../../bridge/engineBridge';
import type { ToolId } from './toolSlots';

export const TOOL_ICONS: Readonly<Record<ToolId, LucideIcon>> = {
  [Tool.Select]: MousePointer2,
  [Tool.DirectSelect]: SquareMousePointer,
  [Tool.Scale]: Scaling,
  [Tool.Frame]: Frame,
  [Tool.Section]: SquareDashedTopSolid,
  [Tool.Rectangle]: Square,
  [Tool.Ellipse]: Circle,
  [Tool.Line]: Slash,
  [Tool.Arrow]: MoveUpRight,
  [Tool.Polygon]: Triangle,
  [Tool.Star]: Star,
  [Tool.Pen]: PenTool,
  [Tool.Pencil]: Pencil,
  [Tool.Text]: Type,
  [Tool.Hand]: Hand,
  [Tool.Zoom]: Search,
};
