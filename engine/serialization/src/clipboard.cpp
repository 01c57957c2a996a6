/*
 * Frames clipboard content as bytes and reads it back. encode_clipboard writes the compact
 * encoding after a magic, a u16 version and a u32 payload length, then appends a CRC-32 of all
 * earlier bytes. decode_clipboard checks size limit, magic, version, exact length and CRC in that
 * order before decoding, so framing faults never reach the decoder.
 */
#include "tavro/serialization/clipboard.h"

#include <cstring>

#include "tavro/core/record_walk.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"

namespace tavro {

namespace {

// Little-endian read of up to 8 bytes; for example 34 12 with bytes 2 gives 0x1234.
std::uint64_t read_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

void check_clipboard_numbers(const ClipboardContent& content) {
  if (non_finite_field(content)) throw FileError::validation("invalid numeric value in clipboard");
}

std::vector<std::uint8_t> encode_clipboard(const ClipboardContent& content) {
  compact::Writer w;
  try {
    compact::encode(w, content);
  } catch (const compact::EncodeError& e) {
    throw FileError::codec(e.what());
  }
  const std::vector<std::uint8_t>& payload = w.data();
  // The magic is copied into a sized vector: GCC 12 reports a false
  // overflow for a range insert into a reserved, empty one.
  std::vector<std::uint8_t> out(sizeof kClipboardMagic);
  std::memcpy(out.data(), kClipboardMagic, sizeof kClipboardMagic);
  out.reserve(payload.size() + kClipboardOverheadBytes);
  append_le(out, kClipboardVersion, 2);
  append_le(out, payload.size(), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  // The CRC is taken over everything in `out` so far: magic, version, length and payload.
  append_le(out, crc32(out), 4);
  return out;
}

ClipboardContent decode_clipboard(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxClipboardBytes) throw FileError::size_limit_exceeded(bytes.size(), kMaxClipboardBytes);
  if (bytes.size() < kClipboardOverheadBytes || std::memcmp(bytes.data(), kClipboardMagic, sizeof kClipboardMagic) != 0)
    throw FileError::invalid_magic();
  const auto version = static_cast<std::uint16_t>(read_le(bytes.data() + 6, 2));
  // Version 0 or one newer than this reader is reported as a bad magic, not as an unsupported
  // version.
  if (version < 1 || version > kClipboardVersion) throw FileError::invalid_magic();
  const std::uint64_t length = read_le(bytes.data() + 8, 4);
  // The length must match exactly: a 20-byte payload needs a file of 20 plus the overhead, and any
  // extra or missing byte is Truncated.
  if (length + kClipboardOverheadBytes != bytes.size()) throw FileError::truncated();
  const std::size_t body = bytes.size() - 4;
  if (crc32(bytes.first(body)) != static_cast<std::uint32_t>(read_le(bytes.data() + body, 4)))
    throw FileError::integrity_check_failed();

  ClipboardContent content;
  try {
    compact::Reader r(bytes.subspan(12, length));
    // Version 3 holds the whole content record; earlier versions hold only subtrees, with version
    // 2 adding image assets, so other fields keep their defaults.
    if (version == 3) {
      compact::decode(r, content);
    } else {
      compact::decode(r, content.subtrees);
      if (version == 2) compact::decode(r, content.image_assets);
    }
    r.expect_end();
  } catch (const compact::ListLimitError& e) {
    throw FileError::validation(e.what());
  } catch (const compact::DecodeError& e) {
    throw FileError::codec(e.what());
  }
  check_clipboard_numbers(content);
  return content;
}

}  // namespace tavro
