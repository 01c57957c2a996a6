import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PageInfo } from '../../bridge/readouts';
import { committedName } from './InlineName';
import { PagesSection } from './PagesSection';
import { resizedWidth } from './SidePanel';

afterEach(cleanup);

describe('sidebar pieces', () => {
  it.each([
    ['left', 252, 40, 292],
    ['left', 252, -200, 180],
    ['left', 252, 400, 420],
    ['right', 300, 40, 260],
    ['right', 300, -500, 440],
  ] as const)('a %s panel of %i dragged by %i is %i wide', (side, start, dx, want) => {
    const [min, max] = side === 'left' ? [180, 420] : [220, 440];
    expect(resizedWidth(side, start, dx, min, max)).toBe(want);
  });

  it.each([
    ['Page 1', 'Cover', 'Cover'],
    ['Page 1', '  Cover  ', 'Cover'],
    ['Page 1', 'Page 1', null],
    ['Page 1', '   ', null],
  ])('renaming %j to %j commits %j', (original, typed, want) => {
    expect(committedName(original, typed)).toBe(want);
  });
});

describe('PagesSection', () => {
  const pages: PageInfo[] = [
    { id: '1', name: 'Page 1', active: true, nodeCount: 1200 },
    { id: '2', name: 'Icons', active: false, nodeCount: 3 },
  ];
  const bridge = () => ({
    createPage: vi.fn(() => '3'),
    setActivePage: vi.fn(),
    renamePage: vi.fn(),
    duplicatePage: vi.fn(() => '4'),
    deletePage: vi.fn(),
  });

  it('lists the pages and acts on them', () => {
    const b = bridge();
    render(
      <PagesSection
        pages={pages}
        bridge={b}
        readOnly={false}
        onError={vi.fn()}
        onCollapseSidebar={vi.fn()}
      />,
    );
    expect(screen.getByRole('button', { name: /Pages \(2\)/ })).toBeTruthy();
    expect(screen.getByText('1,200')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add Page' }));
    expect(b.createPage).toHaveBeenCalledWith('Page 3');
    fireEvent.click(screen.getByText('Icons'));
    expect(b.setActivePage).toHaveBeenCalledWith('2');
    fireEvent.doubleClick(screen.getByText('Icons'));
    const field = screen.getByRole('textbox', { name: 'Page name' });
    fireEvent.change(field, { target: { value: 'Symbols' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(b.renamePage).toHaveBeenCalledWith('2', 'Symbols');
  });

  it('offers no delete for the only page and nothing to change in read-only mode', () => {
    const b = bridge();
    const view = render(
      <PagesSection
        pages={pages.slice(0, 1)}
        bridge={b}
        readOnly={false}
        onError={vi.fn()}
        onCollapseSidebar={vi.fn()}
      />,
    );
    expect(screen.queryByRole('button', { name: 'Delete page' })).toBeNull();
    view.unmount();
    render(<PagesSection pages={pages} bridge={b} readOnly onError={vi.fn()} onCollapseSidebar={vi.fn()} />);
    expect(screen.queryByRole('button', { name: 'Add Page' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Duplicate page' })).toBeNull();
    fireEvent.doubleClick(screen.getByText('Icons'));
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('shows an engine refusal on the notice line', () => {
    const b = bridge();
    b.deletePage.mockImplementation(() => {
      throw new Error('cannot delete the last page');
    });
    const onError = vi.fn();
    render(
      <PagesSection
        pages={pages}
        bridge={b}
        readOnly={false}
        onError={onError}
        onCollapseSidebar={vi.fn()}
      />,
    );
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete page' })[0]);
    expect(onError).toHaveBeenCalledWith('cannot delete the last page');
  });
});
