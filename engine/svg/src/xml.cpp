/*
 * Reads SVG text with expat into a flat XmlTree whose elements refer to their children by index. A
 * Reader passed as expat user data holds the tree, the stack of open elements, the limits and the
 * first failure message. on_start checks the element-count and depth limits before adding an
 * element; the DOCTYPE and entity handlers refuse internal declarations. read_xml feeds the text
 * in slices and turns any failure into EngineError, giving a handler's message precedence over
 * expat's own.
 */
#include "xml.h"

#include <expat.h>

#include <memory>

#include "tavro/core/errors.h"

namespace tavro::svg {

namespace {

// Shared by every callback through the user-data pointer; it lives on read_xml's stack for the
// whole parse.
struct Reader {
  XML_Parser parser = nullptr;
  XmlTree tree;
  // Indices, not pointers, because tree.elements grows and reallocates during the parse.
  std::vector<std::size_t> open;  // the elements being read, innermost last
  std::size_t max_elements = 0;
  std::size_t max_depth = 0;
  std::string failure;  // set when a handler stopped the parser

  // Keeps the first message only. The non-resumable stop makes the pending XML_Parse call return
  // an error, which read_xml then reports.
  void stop(std::string message) {
    if (failure.empty()) failure = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* r = static_cast<Reader*>(user);
  // Once a failure is recorded, later start tags add nothing.
  if (!r->failure.empty()) return;
  // Checked before adding, so with a limit of 10000 the 10001st element stops the parse.
  if (r->tree.elements.size() >= r->max_elements) {
    r->stop("SVG element count exceeds " + std::to_string(r->max_elements));
    return;
  }
  // open.size() is the depth of the parent, and the new element sits one below it. With a limit of
  // 64, an element at depth 65 is refused.
  if (r->open.size() >= r->max_depth) {
    r->stop("SVG nesting depth exceeds " + std::to_string(r->max_depth));
    return;
  }
  XmlElement e;
  e.tag = name;
  e.depth = r->open.size() + 1;
  // expat passes a null-terminated list of name and value pairs.
  for (const XML_Char** a = attrs; a[0] && a[1]; a += 2) e.attributes.emplace_back(a[0], a[1]);
  const std::size_t index = r->tree.elements.size();
  // Linked into its parent before being pushed, so children keep document order.
  if (!r->open.empty()) r->tree.elements[r->open.back()].children.push_back(index);
  r->tree.elements.push_back(std::move(e));
  r->open.push_back(index);
}

void XMLCALL on_end(void* user, const XML_Char*) {
  auto* r = static_cast<Reader*>(user);
  if (!r->open.empty()) r->open.pop_back();
}

// A bare <!DOCTYPE svg PUBLIC ...> names an external DTD that is never read
// and is common in files written by older tools; declarations inside the
// document (entities above all) are refused.
void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int has_internal_subset) {
  auto* r = static_cast<Reader*>(user);
  // Only a DOCTYPE with an internal subset is refused; one that just names an external DTD passes.
  if (has_internal_subset) r->stop("Invalid SVG XML: DTD is not allowed");
}

void XMLCALL on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
  // Any entity declaration, general or parameter, stops the parse.
  static_cast<Reader*>(user)->stop("Invalid SVG XML: DTD is not allowed");
}

}  // namespace

XmlTree read_xml(std::string_view text, std::size_t max_elements, std::size_t max_depth) {
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) throw EngineError::other("Invalid SVG XML: out of memory");
  Reader r;
  r.parser = parser.get();
  r.max_elements = max_elements;
  r.max_depth = max_depth;
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetStartDoctypeDeclHandler(r.parser, on_doctype);
  XML_SetEntityDeclHandler(r.parser, on_entity);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Parsed in slices: expat takes an int length.
  constexpr std::size_t kSlice = 1 << 20;
  std::size_t at = 0;
  // A do-while, so even empty text gets one final XML_Parse call, and expat reports "no element
  // found".
  do {
    const std::size_t n = std::min(kSlice, text.size() - at);
    // The slice reaching the end of the text is marked final so expat checks that the document is
    // complete.
    const bool last = at + n == text.size();
    if (XML_Parse(r.parser, text.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // A handler's message, such as the depth limit, wins over expat's generic error for the
      // stopped parse.
      if (!r.failure.empty()) throw EngineError::other(r.failure);
      throw EngineError::other(std::string("Invalid SVG XML: ") + XML_ErrorString(XML_GetErrorCode(r.parser)) +
                               " at line " + std::to_string(XML_GetCurrentLineNumber(r.parser)) + ", column " +
                               std::to_string(XML_GetCurrentColumnNumber(r.parser) + 1));
    }
    at += n;
  } while (at < text.size());
  // A failure recorded by a handler rejects the tree here as well.
  if (!r.failure.empty()) throw EngineError::other(r.failure);
  // A document must yield at least one element, the root.
  if (r.tree.elements.empty()) throw EngineError::other("Invalid SVG XML: no element");
  return std::move(r.tree);
}

}  // namespace tavro::svg
