import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorCommand } from '../../commands/editorCommands';
import { MenuBar } from './MenuBar';

afterEach(cleanup);

function command(id: string, category: EditorCommand['category'], enabled = true, shortcut?: string) {
  return { id, label: id, category, enabled, shortcut, execute: vi.fn() } satisfies EditorCommand;
}

function setup() {
  const commands = [
    command('Undo', 'Edit', false, '⌘Z'),
    command('Duplicate', 'Edit', true, '⌘D'),
    command('Delete', 'Edit', false),
    command('Select All', 'Edit', true, '⌘A'),
    command('Zoom In', 'View', true, '+'),
  ];
  render(<MenuBar commands={commands} />);
  const byId = (id: string) => commands.find((c) => c.id === id)!;
  return { byId };
}

const trigger = (name: string) => screen.getByRole('menuitem', { name });
const openMenu = () => screen.queryByRole('menu');
const item = (name: string) =>
  within(screen.getByRole('menu')).getByRole('menuitem', { name: new RegExp(name) });

describe('menu bar', () => {
  it('lists a category commands with labels and shortcuts, disabled ones disabled', () => {
    setup();
    fireEvent.click(trigger('Edit'));
    const menu = screen.getByRole('menu', { name: 'Edit' });
    const rows = within(menu)
      .getAllByRole('menuitem')
      .map((row) => [row.textContent, (row as HTMLButtonElement).disabled]);
    expect(rows).toEqual([
      ['Undo⌘Z', true],
      ['Duplicate⌘D', false],
      ['Delete', true],
      ['Select All⌘A', false],
    ]);
  });

  it('runs an enabled command and closes', () => {
    const { byId } = setup();
    fireEvent.click(trigger('Edit'));
    fireEvent.click(item('Duplicate'));
    expect(byId('Duplicate').execute).toHaveBeenCalledTimes(1);
    expect(openMenu()).toBeNull();
  });

  it('does not run a disabled command', () => {
    const { byId } = setup();
    fireEvent.click(trigger('Edit'));
    fireEvent.click(item('Undo'));
    fireEvent.keyDown(item('Undo'), { key: 'Enter' });
    expect(byId('Undo').execute).not.toHaveBeenCalled();
    expect(openMenu()).not.toBeNull();
  });

  it('offers the four menus, an empty one disabled', () => {
    setup();
    const names = ['File', 'Edit', 'Object', 'View'];
    expect(names.map((name) => (trigger(name) as HTMLButtonElement).disabled)).toEqual([
      true,
      false,
      true,
      false,
    ]);
  });

  it('closes on Escape and gives focus back to its trigger', () => {
    setup();
    fireEvent.click(trigger('Edit'));
    fireEvent.keyDown(item('Duplicate'), { key: 'Escape' });
    expect(openMenu()).toBeNull();
    expect(document.activeElement).toBe(trigger('Edit'));
  });

  it('closes on a press outside', () => {
    setup();
    fireEvent.click(trigger('View'));
    fireEvent.pointerDown(document.body);
    expect(openMenu()).toBeNull();
  });

  it('moves focus among the enabled items with Up, Down, Home and End, wrapping', () => {
    setup();
    fireEvent.keyDown(trigger('Edit'), { key: 'ArrowDown' });
    const focused = () => document.activeElement?.textContent;
    expect(focused()).toBe('Duplicate⌘D');
    const steps: [string, string][] = [
      ['ArrowDown', 'Select All⌘A'],
      ['ArrowDown', 'Duplicate⌘D'],
      ['ArrowUp', 'Select All⌘A'],
      ['Home', 'Duplicate⌘D'],
      ['End', 'Select All⌘A'],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(focused(), key).toBe(expected);
    }
  });

  it('moves to the next menu with Right and when the pointer enters another trigger', () => {
    setup();
    fireEvent.click(trigger('Edit'));
    fireEvent.pointerEnter(trigger('View'));
    expect(screen.getByRole('menu').getAttribute('aria-label')).toBe('View');
    fireEvent.keyDown(item('Zoom In'), { key: 'ArrowRight' });
    // Right wraps around and passes over File and Object, which have no commands.
    expect(screen.getByRole('menu').getAttribute('aria-label')).toBe('Edit');
    fireEvent.keyDown(item('Duplicate'), { key: 'ArrowLeft' });
    expect(screen.getByRole('menu').getAttribute('aria-label')).toBe('View');
  });
});
