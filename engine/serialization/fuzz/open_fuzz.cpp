// libFuzzer target of the file reader: the input is opened as a .tavro file
// and, since random bytes rarely get past the CRC, also decoded directly as
// a document payload of every schema and as an operation list. Both
// document readers must agree on every input.
//
// A decoded document must re-encode to bytes that decode and re-encode to
// the same bytes, and a container written around them must open again. An
// opened document never holds a number that is not finite.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tavro/core/record_walk.h"
#include "tavro/core/validation.h"
#include "tavro/serialization/compact.h"
#include "tavro/serialization/container.h"
#include "tavro/serialization/schemas.h"

namespace {

using namespace tavro;

void check_round_trip(const DocumentSnapshot& doc) {
  const auto bytes = compact::encode_document(doc);
  const auto again = compact::encode_document(compact::decode_document(bytes));
  if (again != bytes) std::abort();
  const auto file = pack_v2(bytes, true, manifest_of(doc));
  if (open_container(file).document_payload != bytes) std::abort();
}

// open_tavro's reader (records straight into the node store) against the
// long way it stands for (decode, validate, load_snapshot): the same
// document, or the same refusal.
void check_load(std::span<const std::uint8_t> file) {
  std::string long_error, direct_error;
  DocumentSnapshot long_doc, direct_doc;
  try {
    OpenedDocument opened = open_document(file);
    Document doc;
    doc.load_snapshot(std::move(opened.doc));
    long_doc = doc.snapshot();
  } catch (const FileError& e) {
    long_error = e.what();
  } catch (const EngineError& e) {
    long_error = FileError::engine(e.what()).what();
  }
  try {
    direct_doc = load_document(file).doc.snapshot();
  } catch (const FileError& e) {
    direct_error = e.what();
  }
  // Compared by their bytes: a value that is not a number in some field
  // that allows it never equals itself.
  if (long_error != direct_error || compact::encode_document(long_doc) != compact::encode_document(direct_doc))
    std::abort();
  // An opened document holds no NaN or infinity anywhere.
  if (direct_error.empty() && non_finite_field(direct_doc)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  try {
    const OpenedContainer opened = open_container(input);
    try {
      const DocumentSnapshot doc = compact::decode_document_payload(opened.document_payload,
                                                                    opened.header.schema_version);
      (void)check_document(doc);
      check_round_trip(doc);
    } catch (const compact::DecodeError&) {
    }
  } catch (const FileError&) {
  }

  check_load(input);
  // Random bytes rarely pass the CRC: the input as a stored payload too.
  check_load(pack_v1(input, false));

  for (std::uint32_t schema = compact::kMinSchemaVersion; schema <= compact::kMaxSchemaVersion; ++schema) {
    try {
      const DocumentSnapshot doc = compact::decode_document_payload(input, schema);
      (void)check_document(doc);
      check_round_trip(doc);
    } catch (const compact::DecodeError&) {
    }
  }

  try {
    const auto ops = compact::decode_ops(input);
    const auto bytes = compact::encode_ops(ops);
    if (compact::encode_ops(compact::decode_ops(bytes)) != bytes) std::abort();
  } catch (const compact::DecodeError&) {
  }
  return 0;
}
