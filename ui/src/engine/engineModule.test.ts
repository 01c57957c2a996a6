import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TavroEngineModule } from './engineApi';
import { pageEngineLoaderUrl, forgetEngineModule, loadEngineModule } from './engineModule';

const fakeModule = {} as TavroEngineModule;

afterEach(() => forgetEngineModule());

describe('loadEngineModule', () => {
  it('loads once and shares the load between callers', async () => {
    const load = vi.fn(() => Promise.resolve(fakeModule));
    const [a, b] = await Promise.all([loadEngineModule(load), loadEngineModule(load)]);
    expect(await loadEngineModule(load)).toBe(fakeModule);
    expect(a).toBe(b);
    expect(load).toHaveBeenCalledOnce();
  });

  it('forgets a failed load, so that the next caller tries again', async () => {
    const load = vi
      .fn<() => Promise<TavroEngineModule>>()
      .mockRejectedValueOnce(new Error('fetch failed'))
      .mockResolvedValueOnce(fakeModule);
    await expect(loadEngineModule(load)).rejects.toThrow('fetch failed');
    await expect(loadEngineModule(load)).resolves.toBe(fakeModule);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('finds the loader under engine/ at the root of the UI, whatever the route', () => {
    history.pushState(null, '', '/file/42');
    expect(new URL(pageEngineLoaderUrl()).pathname).toBe('/engine/tavro-engine.mjs');
  });
});
