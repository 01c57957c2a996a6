import { describe, expect, it } from 'vitest';
import { continuesJournal, readJournalHeads, type JournalRecordHead } from './journal';

function varint(value: bigint): number[] {
  const out: number[] = [];
  while (value >= 0x80n) {
    out.push(Number(value & 0x7fn) | 0x80);
    value >>= 7n;
  }
  out.push(Number(value));
  return out;
}

/** A record's bytes; the checksum is not read here, so it stays zero. */
function record(documentId: bigint, sequence: bigint, revision: bigint): number[] {
  const payload = [...varint(documentId), ...varint(sequence), ...varint(revision), 0, 0];
  const n = payload.length;
  return [0x54, 0x4a, 0x52, 0x31, n & 0xff, (n >> 8) & 0xff, 0, 0, ...payload, 0, 0, 0, 0];
}

const bigId = (1n << 100n) + 12345n;

describe('readJournalHeads', () => {
  const two = [...record(bigId, 1n, 7n), ...record(bigId, 2n, 8n)];
  it.each<[string, number[], JournalRecordHead[] | null]>([
    ['nothing', [], []],
    [
      'two records with a 128-bit id',
      two,
      [
        { documentId: bigId.toString(), sequence: 1n, revision: 7n },
        { documentId: bigId.toString(), sequence: 2n, revision: 8n },
      ],
    ],
    ['a record cut short', two.slice(0, two.length - 3), null],
    ['a wrong magic', [0x54, 0x4a, 0x52, 0x32, ...two.slice(4)], null],
    ['a varint running past the payload', [0x54, 0x4a, 0x52, 0x31, 1, 0, 0, 0, 0x80, 0, 0, 0, 0], null],
  ])('%s', (_what, bytes, heads) => {
    expect(readJournalHeads(new Uint8Array(bytes))).toEqual(heads);
  });
});

describe('continuesJournal', () => {
  const head = (revision: bigint, documentId = '9'): JournalRecordHead => ({
    documentId,
    sequence: 1n,
    revision,
  });
  it.each<[string, JournalRecordHead[], boolean]>([
    ['every revision after the last one', [head(6n), head(7n), head(8n)], true],
    ['a revision missing in the middle', [head(6n), head(8n)], false],
    ['records that stop before the document revision', [head(6n), head(7n)], false],
    ['a record already stored', [head(5n), head(6n), head(7n), head(8n)], false],
    ['another document', [head(6n), head(7n, '10'), head(8n)], false],
  ])('%s', (_what, heads, expected) => {
    expect(continuesJournal(heads, '9', 5n, 8n)).toBe(expected);
  });
  it('nothing new continues a journal that is up to date', () => {
    expect(continuesJournal([], '9', 5n, 5n)).toBe(true);
    expect(continuesJournal([], '9', 5n, 6n)).toBe(false);
  });
});
