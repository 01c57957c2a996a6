// The tool slots: one button per tool group, each with a chevron that opens
// the group's flyout. A slot shows the active tool when it holds it, else the
// tool last chosen in it.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { moveMenuFocus, useDismiss } from './menuFocus';
import { TOOL_ICONS } from './toolIcons';
import {
  INITIAL_REMEMBERED_TOOLS,
  READ_ONLY_SLOTS,
  TOOL_INFO,
  TOOL_SLOTS,
  rememberTool,
  slotTool,
  toolTitle,
  type RememberedTools,
  type ToolId,
  type ToolSlot,
} from './toolSlots';

export interface ToolSlotsProps {
  tool: number;
  onToolChange: (tool: ToolId) => void;
  readOnly: boolean;
  hidden?: boolean;
}

export function ToolSlots({ tool, onToolChange, readOnly, hidden }: ToolSlotsProps) {
  const [remembered, setRemembered] = useState<RememberedTools>(INITIAL_REMEMBERED_TOOLS);
  const [openSlot, setOpenSlot] = useState<number | null>(null);
  const slots = readOnly ? READ_ONLY_SLOTS : TOOL_SLOTS;

  const choose = useCallback(
    (chosen: ToolId) => {
      setRemembered((current) => rememberTool(current, chosen));
      onToolChange(chosen);
    },
    [onToolChange],
  );
  const close = useCallback(() => setOpenSlot(null), []);

  return (
    <div className="tavro-tool-slots" role="group" aria-label="Tools" hidden={hidden}>
      {slots.map((slot, index) => (
        <SlotButton
          key={slot.tools[0]}
          slot={slot}
          shown={slotTool(slot, remembered, tool)}
          activeTool={tool}
          open={openSlot === index}
          onToggle={() => setOpenSlot((current) => (current === index ? null : index))}
          onClose={close}
          onChoose={choose}
        />
      ))}
    </div>
  );
}

interface SlotButtonProps {
  slot: ToolSlot;
  shown: ToolId;
  activeTool: number;
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  onChoose: (tool: ToolId) => void;
}

function SlotButton({ slot, shown, activeTool, open, onToggle, onClose, onChoose }: SlotButtonProps) {
  const root = useRef<HTMLDivElement>(null);
  const chevron = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const Icon = TOOL_ICONS[shown];
  const trigger = useCallback(() => chevron.current, []);
  useDismiss(open, root, trigger, onClose);

  // An opened flyout takes focus on the active tool, or on its first tool.
  useEffect(() => {
    if (!open || !menu.current) return;
    const items = menu.current.querySelectorAll<HTMLElement>('[role="menuitemradio"]');
    const checked = menu.current.querySelector<HTMLElement>('[aria-checked="true"]');
    (checked ?? items[0])?.focus();
  }, [open]);

  const closeToTrigger = () => {
    onClose();
    chevron.current?.focus();
  };

  const onChevronKey = (event: KeyboardEvent) => {
    if (!open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      onToggle();
    }
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      closeToTrigger();
    } else if (moveMenuFocus(event.currentTarget, event.key)) {
      event.preventDefault();
    }
  };

  return (
    <div className="tavro-tool-slot" ref={root} data-open={open || undefined}>
      <button
        type="button"
        className="tavro-tool-button"
        title={toolTitle(shown)}
        aria-pressed={shown === activeTool}
        onClick={() => onChoose(shown)}
      >
        <Icon size={16} strokeWidth={1.75} aria-hidden="true" />
      </button>
      {slot.group && (
        <>
          <button
            ref={chevron}
            type="button"
            className="tavro-tool-chevron"
            title={slot.flyoutLabel}
            aria-label={slot.flyoutLabel}
            aria-haspopup="menu"
            aria-expanded={open}
            onClick={onToggle}
            onKeyDown={onChevronKey}
          >
            <ChevronDown size={10} strokeWidth={2.25} aria-hidden="true" />
          </button>
          {open && (
            <div
              ref={menu}
              className="tavro-menu tavro-tool-flyout"
              role="menu"
              aria-label={slot.flyoutLabel}
              onKeyDown={onMenuKey}
            >
              {slot.tools.map((tool) => {
                const ItemIcon = TOOL_ICONS[tool];
                const checked = tool === activeTool;
                return (
                  <button
                    key={tool}
                    type="button"
                    role="menuitemradio"
                    aria-checked={checked}
                    className="tavro-menu-item"
                    onClick={() => {
                      onChoose(tool);
                      closeToTrigger();
                    }}
                  >
                    <span className="tavro-menu-check" aria-hidden="true">
                      {checked && <Check size={12} strokeWidth={2.25} />}
                    </span>
                    <ItemIcon className="tavro-menu-icon" size={14} strokeWidth={1.75} aria-hidden="true" />
                    <span className="tavro-menu-label">{TOOL_INFO[tool].label}</span>
                    <span className="tavro-menu-shortcut">{TOOL_INFO[tool].shortcut ?? ''}</span>
                  </button>
                );
              })}
            </div>
          )}
        </>
      )}
    </div>
  );
}
