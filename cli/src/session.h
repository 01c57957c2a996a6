// One document opened in the engine, as the commands see it: its pages, the
// layers and boxes of the active page, clean renders of a region as images,
// and the document's own file and SVG forms.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "options.h"

namespace tavro {
class TavroEngine;
}

namespace tavro::cli {

struct PageEntry {
  std::string id;
  std::string name;
  std::uint64_t node_count = 0;
  std::size_t number = 0;  // 1 for the first page
};

// Node kinds as the engine's layer rows number them.
enum NodeKindNumber : std::uint32_t { kKindRectangle = 1, kKindFrame = 4, kKindText = 5 };
// The kind's name in lower case ("frame"); "kind N" for one this tool does not know.
std::string kind_name(std::uint32_t kind);

struct LayerEntry {
  std::string id;
  std::string name;
  std::uint32_t depth = 0;  // 0 for a top-level layer
  std::uint32_t kind = 0;
  bool visible = true;  // its own flag
};

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  double width() const { return max_x - min_x; }
  double height() const { return max_y - min_y; }
};

struct NodeBox {
  std::string id;
  std::uint32_t depth = 0;
  bool visible = true;  // false also under a hidden ancestor
  Box box;
};

bool is_finite(const Box& box);

// The box of the visible top-level layers (what the editor exports with
// nothing selected); nothing when there is none.
std::optional<Box> content_box(const std::vector<NodeBox>& boxes);

// An exported image's size: the region (each side at least 1 unit) times the
// scale, reduced uniformly so that the longer side is at most 4096 pixels;
// each side rounded, at least 1.
struct OutputSize {
  std::uint32_t width = 1, height = 1;
  double base_width = 1, base_height = 1;
  bool reduced = false;
};
inline constexpr double kMaxExportSide = 4096;
OutputSize output_size(const Box& region, double scale);

struct SvgExport {
  std::string svg;
  std::vector<std::string> warnings;
};

class Session {
 public:
  // Reads a .tavro or .svg file into a new engine, with a renderer when
  // `render` (then the bundled fonts too, when the document has text).
  // Input errors carry the engine's message; a missing GPU context is a
  // rendering error. `warnings` receives what an SVG import skipped.
  Session(const std::string& path, FileType type, bool render, std::vector<std::string>& warnings);
  ~Session();
  // Reads another file into the same engine (and renderer), in place of the
  // document before; the same errors as the constructor.
  void open(const std::string& path, FileType type, std::vector<std::string>& warnings);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::vector<PageEntry>& pages() const { return pages_; }
  // An SVG input's own frame (its size or viewBox) in world units; none for
  // a .tavro file or an SVG root that gives neither.
  const std::optional<Box>& svg_viewport() const { return svg_viewport_; }
  // The page named so, else the page of that number (1 for the first).
  const PageEntry& find_page(std::string_view name_or_number) const;
  const PageEntry& active_page() const;
  void activate(const PageEntry& page);

  // The active page's layers in the layer list's order (topmost first, each
  // container followed by its content).
  std::vector<LayerEntry> layers() const;
  // The active page's nodes with their boxes in world units.
  std::vector<NodeBox> node_boxes() const;

  // The region of the active page as an image of output_size(region, scale),
  // drawn without editor overlays; only the layer `only_id` (and its
  // content) when it is not empty. Transparent where nothing is drawn,
  // laid over the background.
  Image render(const Box& region, std::string_view only_id, double scale, Rgba8 background);

  // The document as a compressed .tavro file.
  std::vector<std::uint8_t> save_tavro();
  // The layer (or, for an empty id, the active page's visible top-level
  // layers) as SVG text.
  SvgExport export_svg(std::string_view node_id);

  std::uint64_t payload_bytes() const;  // the document's raw size as last read
  std::string document_name() const;
  // [{id, name, format, width, height, byteLen}] of the image assets.
  std::string assets_json() const;

 private:
  void read_pages();
  void load(const std::string& path, const std::vector<std::uint8_t>& bytes, FileType type,
            std::vector<std::string>& warnings);
  // Registers the bundled fonts when the document has text; whether it did.
  bool register_fonts_for_text();
  // An opaque rectangle of the colour under everything on the active page;
  // its id.
  const std::string& backdrop(Rgba8 colour);
  std::vector<std::uint8_t> draw(const Box& region, const std::string& show, const std::string& hide);

  std::unique_ptr<TavroEngine> engine_;
  std::vector<PageEntry> pages_;
  std::optional<Box> svg_viewport_;
  bool render_ = false;
  bool fonts_registered_ = false;
  // Backdrops made so far, by page id and colour.
  std::map<std::string, std::map<std::uint32_t, std::string>> backdrops_;
};

}  // namespace tavro::cli
