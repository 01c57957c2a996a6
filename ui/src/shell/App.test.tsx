import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { App } from './App';

let fake: FakeBridge | undefined;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = undefined;
});

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <App />
      <Where />
    </MemoryRouter>,
  );
}

// Lets pending promise callbacks (lazy imports, subscriptions) run.
async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe('App', () => {
  it('shows the product in a browser, without desktop parts', () => {
    renderAt('/');
    expect(screen.getByRole('heading').textContent).toBe('Tavro');
    expect(screen.getByTestId('runtime').textContent).toBe('Running in a browser');
    expect(screen.queryByTestId('last-menu-action')).toBeNull();
  });

  it.each(['/files/abc', '/no/such/route'])('sends the unknown path %s to "/"', (path) => {
    renderAt(path);
    expect(screen.getByTestId('path').textContent).toBe('/');
  });

  it('shows each menu action the host forwards', async () => {
    fake = installFakeBridge();
    renderAt('/');
    expect(screen.getByTestId('runtime').textContent).toBe('Desktop host connected');
    // Choices made before the subscription is in place are lost; wait for it.
    await waitFor(() => expect(screen.getByTestId('last-menu-action').dataset.listening).toBe('true'));
    act(() => fake!.emit('tavro://menu-action', 'view.grid'));
    act(() => fake!.emit('tavro://menu-action', 'view.grid'));
    const line = screen.getByTestId('last-menu-action');
    expect(line.textContent).toBe('Menu: view.grid');
    expect(line.dataset.count).toBe('2');
  });

  it('drops a subscription that completes after the screen has gone', async () => {
    fake = installFakeBridge();
    fake.holdListens();
    const view = renderAt('/');
    await settle();
    view.unmount();
    fake.releaseListens();
    await settle();
    expect(fake.listenerCount('tavro://menu-action')).toBe(0);
  });
});
