// The JSON form of delta operations, as exchanged between collaborating
// engines.
//
// A batch is a JSON array of operations in the order they were applied. Each
// operation is an object with one key, its variant name, whose value holds
// the operation's fields by their snake_case names:
//   [{"SetName":{"page_id":12,"node_id":34,"old":"a","new":"b"}}]
// 128-bit ids are exact decimal numbers; optional values are null when
// absent. The full mapping of field types is in json_codec.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavro/history/delta_op.h"

namespace tavro {

std::string op_to_json(const DeltaOp& op);
std::string ops_to_json(const std::vector<DeltaOp>& ops);

// Reads a batch. Throws EngineError (kind Other) with the text
// "invalid operation batch: <reason> at offset N" for malformed JSON and
// "invalid operation batch: <reason> at <path>" for a value of the wrong
// shape (unknown variant, missing field, wrong type, number out of range).
// Fields this engine does not know are ignored.
std::vector<DeltaOp> ops_from_json(std::string_view text);

}  // namespace tavro
