// The document payload in every schema version that files may carry.
//
// New files are always written with schema 7 (compact::encode_document). The
// earlier schemas are earlier forms of the same compact encoding; each reads
// into the current model, with empty registries and assignments and model
// schema version 7. Their layouts:
//
//   Every schema starts with the seven common fields: document id (u128),
//   name (text), document stamp, last-change stamp, document revision, saved
//   revision, autosaved revision (u64 each).
//
//   schema 1      pages (list of page records); nothing else. The active
//                 page is the first page; there are no image assets.
//   schemas 2, 3  model schema version (u32, read and replaced by 7), active
//                 page id (u128), pages, image assets (list of asset records
//                 without the digest: asset id, file name, format, width,
//                 height, bytes; the digest is computed on reading).
//   schema 4      as 2 and 3, with the full asset record (the digest is read).
//   schema 5      as 4.
//   schema 6      as 4.
//   schema 7      the current payload (all 23 fields).
//
//   Page record:  page id, name, visible, root StableId, nodes; from schema 2
//                 on also the guides; from schema 7 on the page's mode
//                 assignments.
//   Node record:  the first fields of NodeSnapshotData in encoding order;
//                 the fields added later keep their defaults:
//                   schema 1      11 fields, stable_id to opacity
//                   schemas 2, 3  13 fields, + stroke, corner_radii
//                   schema 4      16 fields, + appearance, is_mask, mask_kind
//                   schema 5      19 fields, + layout, child_layout, constraints
//                   schema 6      20 fields, + layout_grids
//                   schema 7      25 fields, + component_id, component_set_id,
//                                 variable_bindings, mode_assignments, style_refs
//   Every record inside a node field (kinds, paints, text, layout) has its
//   schema 7 form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tavro/core/records.h"

namespace tavro::compact {

inline constexpr std::uint32_t kMinSchemaVersion = 1;
inline constexpr std::uint32_t kMaxSchemaVersion = kSchemaVersion;  // 7

// Decodes a payload of the given schema version (1 to 7) into the current
// model. Throws DecodeError; std::invalid_argument for another version.
DocumentSnapshot decode_document_payload(std::span<const std::uint8_t> payload, std::uint32_t schema_version);

// Writes a payload in the given schema version's layout, leaving out what
// that version cannot hold. For tests and conversion tools: files are
// written with schema 7.
std::vector<std::uint8_t> encode_document_payload(const DocumentSnapshot& doc, std::uint32_t schema_version);

}  // namespace tavro::compact
