// The SVG source as a tree of elements, read with expat: attributes as
// written, text only where it is kept (style sheets), no DTD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::svg {

struct XmlElement {
  std::string tag;  // as written, a namespace prefix included ("svg:rect")
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::size_t> children;  // indices into XmlTree::elements
  std::size_t depth = 0;              // the root is 1

  // The attribute's value, or null.
  const std::string* attribute(std::string_view name) const {
    for (const auto& [k, v] : attributes)
      if (k == name) return &v;
    return nullptr;
  }
  // The tag without an "svg:" prefix.
  std::string_view local_tag() const {
    std::string_view t = tag;
    if (t.starts_with("svg:")) t.remove_prefix(4);
    return t;
  }
};

struct XmlTree {
  std::vector<XmlElement> elements;  // the root first, then in document order
};

// Throws EngineError: "Invalid SVG XML: ..." (expat's message with its line
// and column, or "DTD is not allowed" for a document type declaration with
// declarations of its own), or the element-count or nesting-depth limit's
// message once the source goes past it.
XmlTree read_xml(std::string_view text, std::size_t max_elements, std::size_t max_depth);

}  // namespace tavro::svg
