// Reads the heads of the engine's recovery journal records ("TJR1", payload
// length, compact payload, CRC-32): the document id and revision each
// record carries. Autosave uses them to tell whether a drained batch
// continues the journal stored after its checkpoint without a gap.

/** What one record says about itself. */
export interface JournalRecordHead {
  /** The document id in decimal digits, as the engine writes ids. */
  documentId: string;
  sequence: bigint;
  revision: bigint;
}

const MAGIC = [0x54, 0x4a, 0x52, 0x31]; // "TJR1"
const OVERHEAD = 12;

/** The records' heads in order, or null when the bytes are not whole records. */
export function readJournalHeads(bytes: Uint8Array): JournalRecordHead[] | null {
  const heads: JournalRecordHead[] = [];
  let at = 0;
  while (at < bytes.length) {
    if (bytes.length - at < OVERHEAD) return null;
    for (let i = 0; i < 4; i++) if (bytes[at + i] !== MAGIC[i]) return null;
    const length = (bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16)) + bytes[at + 7] * 0x1000000;
    if (length > bytes.length - at - OVERHEAD) return null;
    const payloadEnd = at + 8 + length;
    const reader = { at: at + 8 };
    const id = varint(bytes, reader, payloadEnd, 19);
    const sequence = varint(bytes, reader, payloadEnd, 10);
    const revision = varint(bytes, reader, payloadEnd, 10);
    if (id === null || sequence === null || revision === null) return null;
    heads.push({ documentId: id.toString(), sequence, revision });
    at = payloadEnd + 4;
  }
  return heads;
}

function varint(bytes: Uint8Array, reader: { at: number }, end: number, maxBytes: number): bigint | null {
  let value = 0n;
  let shift = 0n;
  for (let i = 0; i < maxBytes; i++) {
    if (reader.at >= end) return null;
    const b = bytes[reader.at++];
    value |= BigInt(b & 0x7f) << shift;
    if ((b & 0x80) === 0) return value;
    shift += 7n;
  }
  return null;
}

/**
 * Whether `heads` carry every revision after `lastRevision` up to `revision`, one record per revision, all of
 * the document `documentId`: then a checkpoint at `lastRevision` plus these records is the document at
 * `revision`. (The engine writes a record for each revision it can replay, and leaves a revision without one
 * when it cannot, so a missing revision is a change the records lack.)
 */
export function continuesJournal(
  heads: readonly JournalRecordHead[],
  documentId: string,
  lastRevision: bigint,
  revision: bigint,
): boolean {
  let expected = lastRevision + 1n;
  for (const head of heads) {
    if (head.documentId !== documentId || head.revision !== expected) return false;
    expected += 1n;
  }
  return expected - 1n === revision;
}
