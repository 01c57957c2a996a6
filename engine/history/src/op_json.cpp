/*
 * Thin entry points that encode one operation or a batch to JSON, and decode a batch, reporting
 * errors under the context "invalid operation batch".
 */
#include "tavro/history/op_json.h"

#include "tavro/history/json_codec.h"

namespace tavro {

namespace {
constexpr std::string_view kBatchContext = "invalid operation batch";
}  // namespace

std::string op_to_json(const DeltaOp& op) { return json::encode(op); }

std::string ops_to_json(const std::vector<DeltaOp>& ops) {
  std::string out;
  out.reserve(64 + 160 * ops.size());
  json::append(out, ops);
  return out;
}

std::vector<DeltaOp> ops_from_json(std::string_view text) {
  return json::decode<std::vector<DeltaOp>>(text, kBatchContext);
}

}  // namespace tavro
