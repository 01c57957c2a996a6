// Starts the persistence worker of the page: a module worker whose URL names
// the page's engine loader, which it imports on its first job.
import workerUrl from './persistence.worker.ts?worker&url';
import { pageEngineLoaderUrl } from './engineModule';

export function createPersistenceWorker(): Worker {
  const url = new URL(workerUrl, location.href);
  url.searchParams.set('engine', pageEngineLoaderUrl());
  return new Worker(url.href, { type: 'module' });
}
