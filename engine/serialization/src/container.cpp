/*
 * Builds and reads .tavro container files: a fixed header (magic, container version, schema
 * version, compressed flag, raw length and stored length), then the stored payload, then a CRC-32
 * over everything before it. Writers build either the bare document payload (version 1) or a chunk
 * list of a META manifest and a critical DOC0 chunk (version 2). They optionally LZ4-compress it
 * through pack and hand the buffer to finish, which fills in the header and CRC in place. Readers
 * share read_container, which checks size, magic, versions, lengths and checksum, decompresses,
 * and then locates DOC0. open_container copies that payload out, open_document decodes and checks
 * it, and load_document first tries a one-pass read into a Document. Every failure is raised as a
 * FileError of a specific kind.
 */
#include "tavro/serialization/container.h"

#include <lz4.h>

#include <cstring>

#include "lz4_block.h"
#include "tavro/core/json_writer.h"
#include "tavro/core/memory.h"
#include "tavro/core/validation.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/schemas.h"

namespace tavro {

// ---------------------------------------------------------------------------
// Errors

FileError FileError::invalid_magic() { return {FileErrorKind::InvalidMagic, "invalid .tavro magic header"}; }

FileError FileError::truncated() { return {FileErrorKind::Truncated, "truncated file or unexpected end of input"}; }

FileError FileError::unsupported_container_version(std::uint64_t version) {
  return {FileErrorKind::UnsupportedContainerVersion, "unsupported container version: " + std::to_string(version)};
}

// Printable ASCII bytes (0x20 to 0x7E) are kept and any other byte becomes a \xHH escape in
// uppercase hex, so a tag of 'A', 'B', 0x01, 'C' appears in the message as AB\x01C.
FileError FileError::unsupported_critical_chunk(std::span<const std::uint8_t, 4> tag) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : tag) {
    if (b >= 0x20 && b < 0x7F) {
      text.push_back(static_cast<char>(b));
    } else {
      text += "\\x";
      text.push_back(kHex[b >> 4]);
      text.push_back(kHex[b & 15]);
    }
  }
  return {FileErrorKind::UnsupportedCriticalChunk, "unsupported critical container chunk: " + text};
}

FileError FileError::unsupported_schema_version(std::uint64_t version) {
  return {FileErrorKind::UnsupportedSchemaVersion, "unsupported document schema version: " + std::to_string(version)};
}

FileError FileError::integrity_check_failed() {
  return {FileErrorKind::IntegrityCheckFailed, "integrity check failed (CRC32 mismatch)"};
}

FileError FileError::size_limit_exceeded(std::uint64_t actual, std::uint64_t limit) {
  return {FileErrorKind::SizeLimitExceeded,
          "payload exceeds security limit: " + std::to_string(actual) + " > " + std::to_string(limit) + " bytes"};
}

FileError FileError::compression(const std::string& detail) {
  return {FileErrorKind::Compression, "compression/decompression error: " + detail};
}

FileError FileError::codec(const std::string& detail) { return {FileErrorKind::Codec, "codec error: " + detail}; }

FileError FileError::validation(const std::string& detail) {
  return {FileErrorKind::Validation, "validation failed: " + detail};
}

FileError FileError::duplicate_id(Id128 id) {
  return {FileErrorKind::DuplicateId, "duplicate stable id in document: " + id_to_string(id)};
}

FileError FileError::engine(const std::string& detail) { return {FileErrorKind::Engine, "engine error: " + detail}; }

FileError FileError::history(const std::string& detail) { return {FileErrorKind::History, "history error: " + detail}; }

// ---------------------------------------------------------------------------
// Little-endian fields

namespace {

// Stores the low `bytes` bytes of v, least significant first, and drops any higher bytes; with
// bytes 2 and v 0x1234 it writes 0x34 and then 0x12.
void set_le(std::uint8_t* p, int bytes, std::uint64_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Inverse of set_le: the first byte is the lowest, so 0x34, 0x12 with bytes 2 reads back as
// 0x1234.
std::uint64_t get_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// Writes one chunk at `p`; returns the end of what it wrote.
std::uint8_t* put_chunk(std::uint8_t* p, const char (&tag)[5], std::uint16_t flags,
                        std::span<const std::uint8_t> data) {
  // Chunk header layout: four tag bytes (the literal's terminating zero is not copied), flags in
  // two bytes at offset 4, data length in four bytes at offset 6, then the data at
  // kChunkHeaderBytes; the caller must provide room for header plus data.
  std::memcpy(p, tag, 4);
  set_le(p + 4, 2, flags);
  set_le(p + 6, 4, data.size());
  if (!data.empty()) std::memcpy(p + kChunkHeaderBytes, data.data(), data.size());
  return p + kChunkHeaderBytes + data.size();
}

// Completes a file whose stored payload is already in place: `out` holds
// the header's room, the stored bytes and the CRC's room.
std::vector<std::uint8_t> finish(std::vector<std::uint8_t> out, std::uint16_t container_version, bool compressed,
                                 std::uint64_t raw_length) {
  // The whole file, header and CRC included, is measured against the default max_file_bytes before
  // any field is written.
  const ContainerLimits limits;
  if (out.size() > limits.max_file_bytes) throw FileError::size_limit_exceeded(out.size(), limits.max_file_bytes);
  // Everything between the header room and the four CRC bytes is the stored payload, because the
  // overhead covers exactly those two.
  const std::size_t stored = out.size() - kContainerOverheadBytes;
  std::uint8_t* p = out.data();
  std::memcpy(p, kTavroMagic, sizeof kTavroMagic);
  // Header fields sit at fixed little-endian offsets: container version at 8, schema version at
  // 10, compressed flag (1 or 0) at 14, raw length at 16 and stored length at 24.
  set_le(p + 8, 2, container_version);
  set_le(p + 10, 4, kSchemaVersion);
  set_le(p + 14, 2, compressed ? 1 : 0);
  set_le(p + 16, 8, raw_length);
  set_le(p + 24, 8, stored);
  // The CRC covers every byte from the magic to the end of the stored payload and sits right after
  // it; read_container recomputes it over the same range before trusting the payload.
  const std::size_t crc_at = kContainerHeaderBytes + stored;
  set_le(p + crc_at, 4, crc32(std::span<const std::uint8_t>(p, crc_at)));
  return out;
}

// Applies the same default raw-payload limit that read_container enforces on the header's raw
// length, so an oversized payload is refused at write time.
void check_raw_size(std::size_t raw_size) {
  const ContainerLimits limits;
  if (raw_size > limits.max_raw_payload_bytes)
    throw FileError::size_limit_exceeded(raw_size, limits.max_raw_payload_bytes);
}

// A file around `raw`. A compressed block is written into scratch memory
// that is never zero-filled (LZ4 needs room for its worst case, several
// times what it usually writes) and copied into a file of its exact size.
std::vector<std::uint8_t> pack(std::uint16_t container_version, std::span<const std::uint8_t> raw, bool compress) {
  check_raw_size(raw.size());
  std::vector<std::uint8_t> out;
  if (compress) {
    // The raw limit keeps the input far below LZ4_MAX_INPUT_SIZE.
    const int n = static_cast<int>(raw.size());
    // LZ4_compressBound is the largest output any n-byte input can produce, so the compression
    // call has enough space for any input of that size.
    const int bound = LZ4_compressBound(n);
    const LargeBuffer block(static_cast<std::size_t>(bound));
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()),
                                             reinterpret_cast<char*>(block.data()), n, bound);
    // LZ4_compress_default reports failure as 0, which is turned into a compression FileError.
    if (written <= 0) throw FileError::compression("LZ4 compression failed");
    reserve_large(out, kContainerOverheadBytes + static_cast<std::size_t>(written));
    // Layout built here: header room as zeros that finish overwrites, the compressed block, then
    // four bytes of CRC room.
    out.resize(kContainerHeaderBytes);
    out.insert(out.end(), block.data(), block.data() + written);
    out.resize(out.size() + (kContainerOverheadBytes - kContainerHeaderBytes));
  } else {
    reserve_large(out, kContainerOverheadBytes + raw.size());
    out.resize(kContainerHeaderBytes);
    out.insert(out.end(), raw.begin(), raw.end());
    out.resize(out.size() + (kContainerOverheadBytes - kContainerHeaderBytes));
  }
  // The raw length recorded is the uncompressed size; the reader uses it to size its output buffer
  // and to confirm that decompression produced exactly that many bytes.
  return finish(std::move(out), container_version, compress, raw.size());
}

// A chunk header, appended.
void append_chunk_header(compact::Writer& w, const char (&tag)[5], std::uint16_t flags, std::size_t length) {
  std::uint8_t header[kChunkHeaderBytes];
  std::memcpy(header, tag, 4);
  set_le(header + 4, 2, flags);
  set_le(header + 6, 4, length);
  w.raw(header);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

Manifest manifest_of(const DocumentSnapshot& doc) {
  // Manifest fields in order: name, document revision, page count and image-asset count.
  return {doc.name, doc.document_revision, doc.pages.size(), doc.image_assets.size()};
}

std::string manifest_json(const Manifest& manifest) {
  // containerVersion is written as a fixed 2 because the writers here use the manifest only for
  // version 2 files; for example, revision 7 with 3 pages and 1 asset ends
  // ,"revision":7,"pageCount":3,"assetCount":1}.
  std::string out = "{\"containerVersion\":2,\"schemaVersion\":" + std::to_string(kSchemaVersion) + ",\"docName\":";
  append_json_string(out, manifest.doc_name);
  out += ",\"revision\":" + std::to_string(manifest.revision);
  out += ",\"pageCount\":" + std::to_string(manifest.page_count);
  out += ",\"assetCount\":" + std::to_string(manifest.asset_count);
  out += '}';
  return out;
}

std::vector<std::uint8_t> pack_v2(std::span<const std::uint8_t> document_payload, bool compress,
                                  const Manifest& manifest) {
  const std::string meta = manifest_json(manifest);
  check_raw_size(document_payload.size());
  // Exact length of the chunk list: two chunk headers, the META JSON and the document payload.
  const std::size_t raw_size = 2 * kChunkHeaderBytes + meta.size() + document_payload.size();
  // Uncompressed, the chunks are written where the file stores them.
  std::vector<std::uint8_t> out((compress ? 0 : kContainerHeaderBytes) + raw_size +
                                (compress ? 0 : kContainerOverheadBytes - kContainerHeaderBytes));
  // When compressing, the buffer is only the chunk list, which pack then compresses into a new
  // file. When stored, the list begins after the header room, and this buffer becomes the file.
  std::uint8_t* p = out.data() + (compress ? 0 : kContainerHeaderBytes);
  p = put_chunk(p, "META", 0,
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
  // DOC0 carries the critical flag and META does not; readers skip non-critical chunks they do not
  // use.
  put_chunk(p, "DOC0", kChunkCritical, document_payload);
  if (compress) return pack(2, out, true);
  // Stored files check the full chunk-list size here; compressed ones get the same check at the
  // start of pack.
  check_raw_size(raw_size);
  return finish(std::move(out), 2, false, raw_size);
}

std::vector<std::uint8_t> pack_v1(std::span<const std::uint8_t> document_payload, bool compress) {
  return pack(1, document_payload, compress);
}

std::vector<std::uint8_t> pack_document(const DocumentSnapshot& doc, bool compress) {
  std::vector<std::uint8_t> payload;
  try {
    // Encoder failures become codec FileErrors; the encoded bytes are then wrapped as a version 2
    // file with this document's manifest.
    payload = compact::encode_document(doc);
  } catch (const compact::EncodeError& e) {
    throw FileError::codec(e.what());
  }
  return pack_v2(payload, compress, manifest_of(doc));
}

// The chunk list is written in one pass into a buffer of its final size:
// behind the room for the container header when stored (the file is that
// buffer), on its own when compressed.
std::vector<std::uint8_t> pack_document(const Document& doc, bool compress) {
  const std::string meta = manifest_json(Manifest{doc.name(), doc.revision, doc.page_count(), doc.assets.size()});
  // The payload size is counted before encoding, so DOC0's header can carry the length ahead of
  // its data and the writer is reserved only once.
  const std::size_t payload_size = compact::encoded_document_size(doc);
  const std::size_t front = compress ? 0 : kContainerHeaderBytes;
  const std::size_t raw_size = 2 * kChunkHeaderBytes + meta.size() + payload_size;
  compact::Writer w;
  w.reserve(front + raw_size + (compress ? 0 : kContainerOverheadBytes - kContainerHeaderBytes));
  // Header room is written as zeros and later overwritten by finish.
  for (std::size_t i = 0; i < front; ++i) w.byte(0);
  append_chunk_header(w, "META", 0, meta.size());
  w.raw(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
  append_chunk_header(w, "DOC0", kChunkCritical, payload_size);
  // DOC0's data starts here, directly after the four-byte length field of its chunk header, which
  // is where the length is patched below.
  const std::size_t payload_at = w.size();
  try {
    compact::encode_document_to(w, doc);
  } catch (const compact::EncodeError& e) {
    throw FileError::codec(e.what());
  }
  const std::size_t written = w.size() - payload_at;
  if (!compress)
    for (std::size_t i = kContainerHeaderBytes; i < kContainerOverheadBytes; ++i) w.byte(0);  // the CRC's room
  std::vector<std::uint8_t> out = w.take();
  // The count and the writer walk the same fields; should they ever differ,
  // the chunk's length follows what was written.
  if (written != payload_size) set_le(out.data() + payload_at - 4, 4, written);
  check_raw_size(written);
  // Compression rebuilds the file from the chunk list in out through pack; the stored path reuses
  // out, which already holds header and CRC room.
  if (compress) return pack(2, out, true);
  // Raw length for a stored file is the chunk list alone, without header or CRC room.
  const std::size_t raw_length = out.size() - kContainerOverheadBytes;
  check_raw_size(raw_length);
  return finish(std::move(out), 2, false, raw_length);
}

// ---------------------------------------------------------------------------
// Reading

std::optional<ContainerHeader> peek_header(std::span<const std::uint8_t> file) {
  // Decodes the header fields without checking the magic or any value; a span shorter than a
  // header yields nullopt.
  if (file.size() < kContainerHeaderBytes) return std::nullopt;
  const std::uint8_t* p = file.data();
  ContainerHeader h;
  h.container_version = static_cast<std::uint16_t>(get_le(p + 8, 2));
  h.schema_version = static_cast<std::uint32_t>(get_le(p + 10, 4));
  h.codec = static_cast<std::uint16_t>(get_le(p + 14, 2));
  h.raw_length = get_le(p + 16, 8);
  h.stored_length = get_le(p + 24, 8);
  return h;
}

namespace {

// Reading steps 1 to 7 without copying the payload: the document payload
// is a view of `file`, or of `storage` when it had to be decompressed.
struct ContainerView {
  ContainerHeader header;
  std::span<const std::uint8_t> document_payload;
};

// `storage` takes a decompressed payload; it is not zero-filled, since the
// decoder writes every byte that is read afterwards.
ContainerView read_container(std::span<const std::uint8_t> file, const ContainerLimits& limits, LargeBuffer& storage) {
  // 1. File size.
  if (file.size() > limits.max_file_bytes) throw FileError::size_limit_exceeded(file.size(), limits.max_file_bytes);
  // 2. Length and magic.
  if (file.size() < kContainerOverheadBytes) throw FileError::truncated();
  if (std::memcmp(file.data(), kTavroMagic, sizeof kTavroMagic) != 0) throw FileError::invalid_magic();
  // 3. Versions.
  ContainerView result;
  ContainerHeader& h = result.header;
  // The file is at least kContainerOverheadBytes long here, which includes the header, so the
  // optional always holds a value.
  h = *peek_header(file);
  if (h.container_version != 1 && h.container_version != 2)
    throw FileError::unsupported_container_version(h.container_version);
  // Only schema versions within the compact codec's supported range are accepted.
  if (h.schema_version < compact::kMinSchemaVersion || h.schema_version > compact::kMaxSchemaVersion)
    throw FileError::unsupported_schema_version(h.schema_version);
  // 4. Lengths.
  if (h.raw_length > limits.max_raw_payload_bytes)
    throw FileError::size_limit_exceeded(h.raw_length, limits.max_raw_payload_bytes);
  // The first test rules out overflow in the addition. The second requires the file to hold
  // exactly header, stored bytes and CRC, so extra trailing bytes are refused as well as missing
  // ones.
  if (h.stored_length > UINT64_MAX - kContainerOverheadBytes ||
      h.stored_length + kContainerOverheadBytes != file.size())
    throw FileError::truncated();
  // 5. Checksum.
  const std::size_t stored_end = kContainerHeaderBytes + static_cast<std::size_t>(h.stored_length);
  // Once the lengths match, stored_end plus the four CRC bytes is exactly the file size.
  const auto expected_crc = static_cast<std::uint32_t>(get_le(file.data() + stored_end, 4));
  if (crc32(file.first(stored_end)) != expected_crc) throw FileError::integrity_check_failed();
  // 6. Decompression.
  const auto stored = file.subspan(kContainerHeaderBytes, static_cast<std::size_t>(h.stored_length));
  std::span<const std::uint8_t> payload;
  // Only bit 0 of the codec field selects LZ4; other bits are not examined.
  if (h.codec & 1) {
    // The output buffer is the smaller of raw_length and the most the block can expand to, so a
    // header claiming a huge raw length costs only as much memory as the block could fill.
    const std::size_t room = lz4_output_room(stored.size(), h.raw_length);
    storage = LargeBuffer(room);
    std::size_t decoded = 0;
    try {
      decoded = lz4_decompress_into(stored, storage.data(), room, h.raw_length);
    } catch (const Lz4Error& e) {
      throw FileError::compression(e.what());
    }
    // The block decoded to fewer bytes than the header promised.
    if (decoded != h.raw_length) throw FileError::truncated();
    payload = std::span<const std::uint8_t>(storage.data(), decoded);
  } else {
    // An uncompressed payload must be exactly as long as the header says it is.
    if (h.raw_length != h.stored_length) throw FileError::truncated();
    payload = stored;
  }
  // 7. Chunks.
  if (h.container_version == 1) {
    result.document_payload = payload;
    return result;
  }
  // An empty chunk list cannot contain DOC0 and is refused as truncated.
  if (payload.empty()) throw FileError::truncated();
  std::size_t at = 0;
  std::optional<std::pair<std::size_t, std::size_t>> doc;  // offset and length of DOC0's data
  while (at < payload.size()) {
    // Each pass reads one chunk header. A tail too short for a header, or a length that runs past
    // the payload, counts as truncation.
    if (payload.size() - at < kChunkHeaderBytes) throw FileError::truncated();
    const std::uint8_t* chunk = payload.data() + at;
    const auto flags = static_cast<std::uint16_t>(get_le(chunk + 4, 2));
    const auto length = static_cast<std::size_t>(get_le(chunk + 6, 4));
    at += kChunkHeaderBytes;
    // at never exceeds the payload size at this point, so the subtraction cannot wrap.
    if (length > payload.size() - at) throw FileError::truncated();
    if (std::memcmp(chunk, "DOC0", 4) == 0) {
      doc.emplace(at, length);  // a later DOC0 replaces an earlier one
    } else if (std::memcmp(chunk, "META", 4) != 0 && std::memcmp(chunk, "EXT0", 4) != 0 && (flags & kChunkCritical)) {
      throw FileError::unsupported_critical_chunk(std::span<const std::uint8_t, 4>(chunk, 4));
    }
    at += length;
  }
  // A chunk list without DOC0 is refused as truncated.
  if (!doc) throw FileError::truncated();
  result.document_payload = payload.subspan(doc->first, doc->second);
  return result;
}

// Reading steps 8 and 9 the long way: the whole payload decoded into a
// snapshot, then every rule checked in the documented order.
DocumentSnapshot decode_and_check(std::span<const std::uint8_t> payload, std::uint32_t schema_version) {
  DocumentSnapshot doc;
  try {
    // ListLimitError is caught first, so it is reported as a validation failure; any other
    // DecodeError becomes a codec failure.
    doc = compact::decode_document_payload(payload, schema_version);
  } catch (const compact::ListLimitError& e) {
    throw FileError::validation(e.what());
  } catch (const compact::DecodeError& e) {
    throw FileError::codec(e.what());
  }
  // check_document reports the first failing rule; a duplicate stable id gets its own error kind
  // that carries the id.
  if (const auto failure = check_document(doc)) {
    if (failure->kind == ValidationFailure::Kind::DuplicateStableId)
      throw FileError::duplicate_id(failure->duplicate_id);
    throw FileError::validation(failure->message);
  }
  return doc;
}

}  // namespace

OpenedContainer open_container(std::span<const std::uint8_t> file, const ContainerLimits& limits) {
  // storage owns any decompressed payload that the view points into, so it must stay alive until
  // the bytes are copied out below.
  LargeBuffer storage;
  const ContainerView view = read_container(file, limits, storage);
  OpenedContainer result;
  result.header = view.header;
  // The copy gives the result its own payload, independent of both file and storage.
  result.document_payload.assign(view.document_payload.begin(), view.document_payload.end());
  return result;
}

OpenedDocument open_document(std::span<const std::uint8_t> file, const ContainerLimits& limits) {
  LargeBuffer storage;
  const ContainerView view = read_container(file, limits, storage);
  OpenedDocument result;
  result.header = view.header;
  // 8 and 9.
  result.doc = decode_and_check(view.document_payload, view.header.schema_version);
  return result;
}

LoadedDocument load_document(std::span<const std::uint8_t> file, const ContainerLimits& limits) {
  LargeBuffer storage;
  const ContainerView view = read_container(file, limits, storage);
  LoadedDocument result;
  result.header = view.header;
  // 8 and 9 in one pass for the current schema: records go straight into
  // the node store, each checked as it is linked.
  if (view.header.schema_version == kSchemaVersion) {
    bool read = false;
    try {
      // Thrown decode errors are reported directly without the long path; only a false return
      // falls through to it.
      read = compact::read_document(view.document_payload, result.doc);
    } catch (const compact::ListLimitError& e) {
      throw FileError::validation(e.what());
    } catch (const compact::DecodeError& e) {
      throw FileError::codec(e.what());
    }
    if (read) return result;
    // The partly filled Document is discarded so that the long path starts from an empty one.
    result.doc = Document();
  }
  // Older schemas, and documents that something refuses: the long way, so
  // that the refusal is the first failing rule's, as documented.
  DocumentSnapshot doc = decode_and_check(view.document_payload, view.header.schema_version);
  // The decompressed bytes are not read again once the snapshot is decoded, so they are freed
  // before the snapshot is loaded.
  storage.reset();
  try {
    // Engine failures during loading are reported as engine FileErrors.
    result.doc.load_snapshot(std::move(doc));
  } catch (const EngineError& e) {
    throw FileError::engine(e.what());
  }
  return result;
}

}  // namespace tavro
