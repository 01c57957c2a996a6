import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RenameLayersDialog } from './RenameLayersDialog';
import type { RenameItem } from './renameLayers';

afterEach(cleanup);

const LAYERS: RenameItem[] = [
  { id: '11', name: 'Card' },
  { id: '12', name: 'Chip' },
  { id: '13', name: 'Card 2' },
];

function open(items: RenameItem[] = LAYERS) {
  const onApply = vi.fn<(renames: RenameItem[]) => void>();
  const onClose = vi.fn();
  render(<RenameLayersDialog items={items} onApply={onApply} onClose={onClose} />);
  const dialog = screen.getByRole('dialog', { name: 'Rename Layers' });
  const field = (label: string) => within(dialog).getByLabelText<HTMLInputElement>(label);
  const button = (name: string) => within(dialog).getByRole<HTMLButtonElement>('button', { name });
  const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
  const heading = () => within(dialog).getByRole('heading', { level: 3 }).textContent;
  const newNames = () =>
    within(dialog)
      .getAllByRole('listitem')
      .map((row) => row.querySelector('.tavro-rename-new')?.textContent);
  return { dialog, onApply, onClose, field, button, type, heading, newNames };
}

describe('Rename Layers dialog', () => {
  it('opens modal with the focus in the first field and nothing to rename', () => {
    const { dialog, field, button, heading, newNames } = open();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(field('Match (optional)'));
    expect(field('Match (optional)').placeholder).toBe('Text or pattern to find…');
    expect(field('Start at').value).toBe('1');
    expect(heading()).toBe('Preview (0 / 3 changed)');
    expect(newNames()).toEqual(['Card', 'Chip', 'Card 2']);
    expect(button('Rename').disabled).toBe(true);
  });

  it('updates the preview and its count as the fields change', () => {
    const { field, button, type, heading, newNames } = open();
    type('Rename to', 'Icon $nn');
    expect(newNames()).toEqual(['Icon 01', 'Icon 02', 'Icon 03']);
    expect(heading()).toBe('Preview (3 / 3 changed)');

    type('Start at', '9');
    expect(newNames()).toEqual(['Icon 09', 'Icon 10', 'Icon 11']);
    // A start that is not a whole number is flagged and the last good one kept.
    type('Start at', '-2');
    expect(field('Start at').getAttribute('aria-invalid')).toBe('true');
    expect(field('Start at').getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(field('Start at').getAttribute('aria-describedby')!)?.textContent).toBe(
      'Enter a whole number from 0; numbering starts at 9.',
    );
    expect(newNames()).toEqual(['Icon 09', 'Icon 10', 'Icon 11']);

    type('Rename to', 'Tile');
    type('Match (optional)', 'CARD');
    expect(newNames()).toEqual(['Tile', 'Chip', 'Tile 2']);
    expect(heading()).toBe('Preview (2 / 3 changed)');
    fireEvent.click(field('Case sensitive'));
    expect(heading()).toBe('Preview (0 / 3 changed)');
    expect(button('Rename').disabled).toBe(true);
  });

  it('shows an invalid pattern, changes nothing and cannot rename', () => {
    const { dialog, field, button, type, heading, newNames } = open([
      { id: '1', name: 'Tab [1]' },
      { id: '2', name: 'Tab' },
    ]);
    type('Rename to', '(');
    type('Match (optional)', '[');
    expect(newNames()).toEqual(['Tab (1]', 'Tab']);
    expect(within(dialog).getByRole('alert').textContent).toBe('');

    fireEvent.click(field('Regex'));
    expect(within(dialog).getByRole('alert').textContent).toMatch(/^Invalid regex: \S/);
    expect(field('Match (optional)').getAttribute('aria-invalid')).toBe('true');
    expect(newNames()).toEqual(['Tab [1]', 'Tab']);
    expect(heading()).toBe('Preview (0 / 2 changed)');
    expect(button('Rename').disabled).toBe(true);
  });

  it('inserts a token at the caret of Rename to, in place of a selection', () => {
    const { field, button } = open();
    const template = field('Rename to');
    fireEvent.change(template, { target: { value: 'Icon ' } });
    template.setSelectionRange(5, 5);
    fireEvent.click(button('01, 02 ($nn)'));
    expect(template.value).toBe('Icon $nn');
    expect(document.activeElement).toBe(template);
    expect(template.selectionStart).toBe(8);

    template.setSelectionRange(0, 4);
    fireEvent.click(button('Current name ($&)'));
    expect(template.value).toBe('$& $nn');
    expect(template.selectionStart).toBe(2);
    fireEvent.click(button('Number ↓ ($N)'));
    fireEvent.click(button('Number ↑ ($n)'));
    expect(template.value).toBe('$&$N$n $nn');
  });

  it('applies only the changed rows, by button or Enter in a field', () => {
    const { onApply, field, button, type } = open();
    fireEvent.keyDown(field('Match (optional)'), { key: 'Enter' });
    expect(onApply).not.toHaveBeenCalled();

    type('Match (optional)', 'card');
    type('Rename to', 'Tile');
    fireEvent.click(button('Rename'));
    fireEvent.keyDown(field('Rename to'), { key: 'Enter' });
    const renames = [
      { id: '11', name: 'Tile' },
      { id: '13', name: 'Tile 2' },
    ];
    expect(onApply.mock.calls).toEqual([[renames], [renames]]);
  });

  it('closes on Escape, Cancel and the close button', () => {
    const { onClose, field, button } = open();
    fireEvent.keyDown(field('Rename to'), { key: 'Escape' });
    fireEvent.click(button('Cancel'));
    fireEvent.click(button('Close'));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('keeps Tab and Shift+Tab inside the dialog', () => {
    const { field, button } = open();
    const first = button('Close');
    first.focus();
    fireEvent.keyDown(first, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(button('Cancel'));
    fireEvent.keyDown(button('Cancel'), { key: 'Tab' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: 'Tab' });
    expect(document.activeElement).toBe(field('Match (optional)'));
  });

  it('renders only the preview rows in view of a long list', () => {
    const many = Array.from({ length: 10000 }, (_, i) => ({ id: String(i + 1), name: `Layer ${i + 1}` }));
    const { dialog, type, heading } = open(many);
    type('Rename to', 'Icon $nn');
    expect(heading()).toBe('Preview (10000 / 10000 changed)');
    const rows = () => within(dialog).getAllByRole('listitem');
    expect(rows().length).toBeLessThan(40);
    expect(rows()[0].getAttribute('aria-setsize')).toBe('10000');

    const scroller = dialog.querySelector<HTMLElement>('.tavro-rename-preview')!;
    scroller.scrollTop = 22 * 5000;
    fireEvent.scroll(scroller);
    const shown = rows().map((row) => row.querySelector('.tavro-rename-new')?.textContent);
    expect(shown).toContain('Icon 5001');
    expect(shown).not.toContain('Icon 01');
  });
});
