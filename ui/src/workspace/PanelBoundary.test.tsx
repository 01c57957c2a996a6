import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { PanelBoundary } from './PanelBoundary';

afterEach(cleanup);

it('shows a failed panel in its place, keeps its neighbours, and tries again on request', () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  let fail = true;
  function Layers() {
    if (fail) throw new Error('rows missing');
    return <p>Layer rows</p>;
  }
  render(
    <div>
      <PanelBoundary name="Pages and layers">
        <Layers />
      </PanelBoundary>
      <canvas data-testid="canvas" />
    </div>,
  );
  expect(screen.getByRole('alert').textContent).toContain(
    'Pages and layers could not be shown: rows missing',
  );
  expect(screen.getByTestId('canvas')).toBeTruthy();
  fail = false;
  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  expect(screen.getByText('Layer rows')).toBeTruthy();
});
