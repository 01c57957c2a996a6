// The .tavro file container.
//
// Layout (integers little-endian):
//   0   8  magic 54 41 56 52 4F 00 01 00 ("TAVRO", 0, then 01 00)
//   8   2  container version: 2 (chunk list) or 1 (bare document payload)
//   10  4  schema version of the document payload (7 when written)
//   14  2  codec: 0 = stored, 1 = one LZ4 block (only bit 0 is read)
//   16  8  raw length (payload after decompression)
//   24  8  stored length
//   32  -  stored payload
//   -   4  CRC-32 (zlib polynomial) of everything before it
// A version 2 payload is a list of chunks: tag (4 ASCII bytes), flags (u16,
// bit 0 = critical), data length (u32), data. Writers put META (a JSON
// manifest, flags 0) then DOC0 (the document payload, flags 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavro/core/document.h"
#include "tavro/core/ids.h"
#include "tavro/core/records.h"

namespace tavro {

// Why a file could not be read or written. The index of each kind is its
// variant number; what() is the final message.
enum class FileErrorKind : std::uint8_t {
  InvalidMagic,                 // "invalid .tavro magic header"
  Truncated,                    // "truncated file or unexpected end of input"
  UnsupportedContainerVersion,  // "unsupported container version: {}"
  UnsupportedCriticalChunk,     // "unsupported critical container chunk: {}"
  UnsupportedSchemaVersion,     // "unsupported document schema version: {}"
  IntegrityCheckFailed,         // "integrity check failed (CRC32 mismatch)"
  SizeLimitExceeded,            // "payload exceeds security limit: {} > {} bytes"
  Compression,                  // "compression/decompression error: {}"
  Codec,                        // "codec error: {}"
  Validation,                   // "validation failed: {}"
  DuplicateId,                  // "duplicate stable id in document: {}"
  Engine,                       // "engine error: {}"
  History,                      // "history error: {}"
};

class FileError : public std::runtime_error {
 public:
  FileError(FileErrorKind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  FileErrorKind kind() const { return kind_; }

  static FileError invalid_magic();
  static FileError truncated();
  static FileError unsupported_container_version(std::uint64_t version);
  // Printable ASCII bytes of the tag are shown as they are, others as \xNN.
  static FileError unsupported_critical_chunk(std::span<const std::uint8_t, 4> tag);
  static FileError unsupported_schema_version(std::uint64_t version);
  static FileError integrity_check_failed();
  static FileError size_limit_exceeded(std::uint64_t actual, std::uint64_t limit);
  static FileError compression(const std::string& detail);
  static FileError codec(const std::string& detail);
  static FileError validation(const std::string& detail);
  static FileError duplicate_id(Id128 id);
  static FileError engine(const std::string& detail);
  static FileError history(const std::string& detail);

 private:
  FileErrorKind kind_;
};

// ---------------------------------------------------------------------------
// Checksum and compression

// IEEE CRC-32 with the zlib polynomial; `crc` continues an earlier result
// (crc32(b, crc32(a)) == crc32(a followed by b)).
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

// One LZ4 block (no frame, size prefix or checksum).
std::vector<std::uint8_t> lz4_compress(std::span<const std::uint8_t> input);

// A fault of the block decoder; what() is its message.
class Lz4Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes one LZ4 block into at most `max_output` bytes and returns what it
// decoded (possibly fewer bytes). Throws Lz4Error with one of:
//   "literal is out of bounds of the input"
//   "expected another byte, found none"
//   "0 is not a valid match offset"
//   "the offset to copy is not contained in the decompressed buffer"
//   "provided output is too small for the decompressed data, actual {max_output}, expected {needed}"
std::vector<std::uint8_t> lz4_decompress(std::span<const std::uint8_t> block, std::uint64_t max_output);

// ---------------------------------------------------------------------------
// Container

inline constexpr std::uint8_t kTavroMagic[8] = {0x54, 0x41, 0x56, 0x52, 0x4F, 0x00, 0x01, 0x00};
inline constexpr std::size_t kContainerHeaderBytes = 32;
inline constexpr std::size_t kContainerOverheadBytes = 36;  // header and CRC-32
inline constexpr std::size_t kChunkHeaderBytes = 10;
inline constexpr std::uint16_t kChunkCritical = 1;

// Security limits of the reader.
struct ContainerLimits {
  std::uint64_t max_file_bytes = 268435456;         // 256 MiB
  std::uint64_t max_raw_payload_bytes = 536870912;  // 512 MiB
};

// The META chunk's content.
struct Manifest {
  std::string doc_name;
  std::uint64_t revision = 0;
  std::uint64_t page_count = 0;
  std::uint64_t asset_count = 0;
};
Manifest manifest_of(const DocumentSnapshot& doc);
// {"containerVersion":2,"schemaVersion":7,"docName":"…","revision":N,"pageCount":N,"assetCount":N}
std::string manifest_json(const Manifest& manifest);

// Version 2 file: META then DOC0 around a schema 7 document payload.
// With `compress` the chunk list is one LZ4 block and the codec is 1 (even
// when the block is not smaller). Throws FileError (SizeLimitExceeded) when
// the result could not be read back under the default limits.
std::vector<std::uint8_t> pack_v2(std::span<const std::uint8_t> document_payload, bool compress,
                                  const Manifest& manifest);
// Version 1 file: the payload itself (the persistence worker's form).
std::vector<std::uint8_t> pack_v1(std::span<const std::uint8_t> document_payload, bool compress);

// encode_document + pack_v2 (save_tavro, create_checkpoint). Encoding faults
// are FileError Codec.
std::vector<std::uint8_t> pack_document(const DocumentSnapshot& doc, bool compress);
std::vector<std::uint8_t> pack_document(const Document& doc, bool compress);

// The header fields, read without any check; nothing when shorter than the
// header. Lets a writer report its raw and stored sizes.
struct ContainerHeader {
  std::uint16_t container_version = 0;
  std::uint32_t schema_version = 0;
  std::uint16_t codec = 0;
  std::uint64_t raw_length = 0;
  std::uint64_t stored_length = 0;
};
std::optional<ContainerHeader> peek_header(std::span<const std::uint8_t> file);

struct OpenedContainer {
  ContainerHeader header;
  std::vector<std::uint8_t> document_payload;  // DOC0's data, or the whole version 1 payload
};

// Reading steps 1 to 7: checks the file and returns the document payload.
// Throws FileError.
OpenedContainer open_container(std::span<const std::uint8_t> file, const ContainerLimits& limits = {});

struct OpenedDocument {
  ContainerHeader header;
  DocumentSnapshot doc;
};

// Reading steps 1 to 9 (open_tavro and the checkpoint of recover_document):
// the container, the payload decoded by its schema's decoder, and the
// document validated. Throws FileError; replacing the engine's document is
// the caller's step.
OpenedDocument open_document(std::span<const std::uint8_t> file, const ContainerLimits& limits = {});

struct LoadedDocument {
  ContainerHeader header;
  Document doc;
};

// Reading steps 1 to 9 into a new document, ready to replace the engine's
// (open_tavro): the same checks, refusals and messages as open_document
// followed by Document::load_snapshot, whose refusals are FileError Engine
// ("engine error: {}"). A current-schema payload is read straight into the
// node store (compact::read_document); a payload of an older schema, or
// one that is refused, is decoded, validated and loaded as open_document
// and load_snapshot do it, so that a refusal names the first failing rule.
LoadedDocument load_document(std::span<const std::uint8_t> file, const ContainerLimits& limits = {});

}  // namespace tavro
