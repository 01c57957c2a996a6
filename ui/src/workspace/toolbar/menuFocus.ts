// Keyboard focus and dismissal shared by the toolbar's menus (the menu bar's
// menus and the tool flyouts): Up, Down, Home and End move among the enabled
// items, wrapping around; a press outside or focus leaving closes the menu.
import { useEffect, type RefObject } from 'react';

export type MenuKey = 'ArrowDown' | 'ArrowUp' | 'Home' | 'End';

export function isMenuKey(key: string): key is MenuKey {
  return key === 'ArrowDown' || key === 'ArrowUp' || key === 'Home' || key === 'End';
}

/**
 * The index to focus among `count` enabled items after `key`, from the item at
 * `current` (-1 when none has focus); -1 when there is no item.
 */
export function nextMenuIndex(count: number, current: number, key: MenuKey): number {
  if (count === 0) return -1;
  switch (key) {
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'ArrowDown':
      return current < 0 ? 0 : (current + 1) % count;
    case 'ArrowUp':
      return current < 0 ? count - 1 : (current - 1 + count) % count;
  }
}

const ITEM_SELECTOR = '[role^="menuitem"]:not(:disabled):not([aria-disabled="true"])';

/** The enabled items of a menu element, in order. */
export function enabledItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>(ITEM_SELECTOR));
}

/** Moves focus inside `menu` for a menu key; answers whether the key was one. */
export function moveMenuFocus(menu: HTMLElement, key: string): boolean {
  if (!isMenuKey(key)) return false;
  const items = enabledItems(menu);
  const current = items.indexOf(document.activeElement as HTMLElement);
  items[nextMenuIndex(items.length, current, key)]?.focus();
  return true;
}

/**
 * While `open`, closes the menu when the pointer is pressed outside `root` or
 * focus moves out of it. A press outside hands focus back to the menu's trigger
 * first when the menu held it, so focus is not lost with the menu's items.
 */
export function useDismiss(
  open: boolean,
  root: RefObject<HTMLElement | null>,
  trigger: () => HTMLElement | null | undefined,
  close: () => void,
): void {
  useEffect(() => {
    if (!open) return undefined;
    const inside = (target: EventTarget | null) => target instanceof Node && !!root.current?.contains(target);
    const onPointerDown = (event: PointerEvent) => {
      if (inside(event.target)) return;
      if (inside(document.activeElement)) trigger()?.focus();
      close();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!inside(event.target)) close();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, [open, root, trigger, close]);
}
