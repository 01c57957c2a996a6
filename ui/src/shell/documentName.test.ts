import { describe, expect, it } from 'vitest';
import { documentNameFromPath } from './documentName';

describe('documentNameFromPath', () => {
  it.each([
    ['/home/ana/Design.TAVRO', 'Design'],
    ['/home/ana/.tavro', 'Untitled'],
    ['/home/ana/Poster.v2.tavro', 'Poster.v2'],
    ['/home/ana/notes.tavro.bak', 'notes.tavro.bak'],
    ['Plain', 'Plain'],
    ['/home/ana/dir/', 'Untitled'],
  ])('%s is named %s', (path, name) => {
    expect(documentNameFromPath(path)).toBe(name);
  });
});
