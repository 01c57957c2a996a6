// Saving and opening documents, with the figures of the last file operation.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "command_support.h"
#include "interaction_internal.h"
#include "tavro/app/commands.h"
#include "tavro/app/hit_test.h"
#include "tavro/core/json_writer.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

namespace tavro::app {

// ---------------------------------------------------------------- files

namespace {

// Milliseconds, with fractions, from start to now on the monotonic clock.
double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sizes come from the packed file's own header; if it cannot be read, the previous figures stay as
// they were.
void record_sizes(FileFigures& f, std::span<const std::uint8_t> file) {
  if (auto header = peek_header(file)) {
    f.raw_file_bytes = header->raw_length;
    f.compressed_file_bytes = header->stored_length;
  }
}

}  // namespace

// Only packing is timed; reading the header back for the sizes is not part of serialize_ms.
std::vector<std::uint8_t> save_tavro(Editor& ed, bool compress) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> file = pack_document(ed.doc(), compress);
  ed.files.serialize_ms = ms_since(start);
  record_sizes(ed.files, file);
  return file;
}

// A checkpoint is an ordinary compressed save and updates the same figures.
std::vector<std::uint8_t> create_checkpoint(Editor& ed) { return save_tavro(ed, true); }

// Encoder errors are rethrown as FileError::codec with the same message.
std::vector<std::uint8_t> extract_raw_snapshot(Editor& ed) {
  try {
    return compact::encode_document(ed.doc());
  } catch (const compact::EncodeError& e) {
    throw FileError::codec(e.what());
  }
}

void open_tavro(Editor& ed, std::span<const std::uint8_t> bytes) {
  const auto start = std::chrono::steady_clock::now();
  // If load_document throws, install_document is never reached, the current document stays, and
  // the figures are not touched.
  LoadedDocument opened = load_document(bytes);
  install_document(ed, std::move(opened.doc));
  // deserialize_ms covers loading and installing together.
  ed.files.deserialize_ms = ms_since(start);
  ed.files.raw_file_bytes = opened.header.raw_length;
  ed.files.compressed_file_bytes = opened.header.stored_length;
}

// Packs a payload that is already encoded; it needs no Editor and records no figures.
std::vector<std::uint8_t> worker_package_tavro(std::span<const std::uint8_t> payload, bool compress) {
  return pack_v1(payload, compress);
}

}  // namespace tavro::app
