// The clipboard bytes: copied layers with what they need in another document.
//
// Layout (integers little-endian), total length L + 16:
//   0   6  magic 54 43 4C 49 50 00 ("TCLIP", then 0)
//   6   2  format version: 3 when written; 1, 2 and 3 are read
//   8   4  payload length L
//   12  L  payload (compact encoding)
//   -   4  CRC-32 of everything before it
// Version 3 payload: source document id, copied subtrees (each a node list,
// the copied top node first, parents before children), image assets,
// components (definition, then its main component's node tree), variable
// collections, variables, styles. Version 1 holds only the subtrees, version
// 2 the subtrees and the image assets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tavro/core/assets.h"
#include "tavro/core/records.h"

namespace tavro {

inline constexpr std::uint8_t kClipboardMagic[6] = {0x54, 0x43, 0x4C, 0x49, 0x50, 0x00};
inline constexpr std::uint16_t kClipboardVersion = 3;
inline constexpr std::size_t kClipboardOverheadBytes = 16;  // header and CRC-32
inline constexpr std::uint64_t kMaxClipboardBytes = 268435456;

// A component carried with copied instances: its definition and the node
// tree of its main component (top node first).
struct ClipboardComponent {
  ComponentDef def;
  std::vector<NodeSnapshotData> nodes;
  TAVRO_RECORD(ClipboardComponent, def, nodes)
};

struct ClipboardContent {
  Id128 source_document_id = 0;
  std::vector<std::vector<NodeSnapshotData>> subtrees;
  std::vector<ImageAsset> image_assets;
  std::vector<ClipboardComponent> components;
  std::vector<VariableCollectionDef> variable_collections;
  std::vector<VariableDef> variables;
  std::vector<StyleDef> styles;
  TAVRO_RECORD(ClipboardContent, source_document_id, subtrees, image_assets, components, variable_collections,
               variables, styles)
};

// Version 3 bytes. Throws FileError (Codec) when a text is not UTF-8.
std::vector<std::uint8_t> encode_clipboard(const ClipboardContent& content);

// Reads clipboard bytes of version 1, 2 or 3; the fields an older version
// lacks are empty and its source document id is 0. Throws FileError:
// SizeLimitExceeded (more than kMaxClipboardBytes), InvalidMagic (shorter
// than 16 bytes, wrong magic or version), Truncated (length field does not
// match), IntegrityCheckFailed (CRC-32), Codec (payload fault) or Validation
// ("invalid numeric value in clipboard" for a number that is not finite).
ClipboardContent decode_clipboard(std::span<const std::uint8_t> bytes);

// Throws FileError (Validation, "invalid numeric value in clipboard") when a
// number anywhere in the content is NaN or infinite. decode_clipboard runs
// it; a paste of content held in memory runs it too.
void check_clipboard_numbers(const ClipboardContent& content);

}  // namespace tavro
