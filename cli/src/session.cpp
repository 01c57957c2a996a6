/*
 * Wraps one engine instance for the command-line tool. It loads a .tavro or SVG file, keeps a copy
 * of the page list, and reads layer rows and node bounds from the engine's JSON. It then renders
 * regions to images and exports the document as .tavro or SVG. Rendering works by showing and
 * hiding nodes by id: for each opaque colour it adds one oversized rectangle at the back of each
 * page and reuses it. A background that is not opaque is recovered by drawing over black and over
 * white and unmatting. Engine and JSON failures become input or render errors naming the file or
 * the step.
 */
#include "session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "cli_error.h"
#include "files.h"
#include "tavro/api/engine.h"

namespace tavro::cli {

namespace {

using nlohmann::json;

// The font files the editor carries, in the order it registers them (the
// first family is the default face, each later one a fallback for what the
// ones before lack): ui/src/fonts/bundledFonts.ts lists the same files.
constexpr const char* kBundledFonts[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-Italic.otf",
    "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/opentype/inter/Inter-BoldItalic.otf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};
constexpr std::uint32_t kBundledFontSource = 0;

// Lenient with the engine's reply: anything but an array gives an empty list, and items that are
// not strings are skipped.
std::vector<std::string> string_list(const json& value) {
  std::vector<std::string> out;
  if (value.is_array())
    for (const json& item : value)
      if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// New document ids differ from run to run, as in the editor.
void mix_entropy(TavroEngine& engine) {
  // Two fresh random values are mixed in after each open or new document.
  std::random_device random;
  engine.mix_id_entropy(random(), random());
}

// The smallest box holding both; callers pass only finite boxes.
Box unite(const Box& a, const Box& b) {
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

// Packs the four channels into one 32-bit key, so each distinct colour has its own backdrop entry.
std::uint32_t colour_key(Rgba8 c) {
  return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
}

}  // namespace

bool is_finite(const Box& b) {
  return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) && std::isfinite(b.max_y);
}

std::string kind_name(std::uint32_t kind) {
  static const char* const kNames[] = {"root",   "rectangle", "ellipse", "group", "frame",   "text",
                                       "vector", "line",      "polygon", "star",  "boolean", "instance"};
  // Numbers past the table are shown as "kind N" rather than failing.
  if (kind < std::size(kNames)) return kNames[kind];
  return "kind " + std::to_string(kind);
}

std::optional<Box> content_box(const std::vector<NodeBox>& boxes) {
  std::optional<Box> out;
  for (const NodeBox& n : boxes) {
    // Only visible top-level nodes with finite bounds count, so a page that is empty or all hidden
    // gives no box.
    if (!n.visible || n.depth != 0 || !is_finite(n.box)) continue;
    out = out ? unite(*out, n.box) : n.box;
  }
  return out;
}

OutputSize output_size(const Box& region, double scale) {
  OutputSize out;
  // Each side is at least one world unit, so a degenerate region still gives an image of at least
  // 1 pixel.
  out.base_width = std::max(1.0, region.width());
  out.base_height = std::max(1.0, region.height());
  const double width = out.base_width * scale, height = out.base_height * scale;
  // When the larger scaled side exceeds kMaxExportSide, both sides shrink by one factor, keeping
  // the aspect ratio. A 3000 × 1500 region at scale 4 gives 12000 × 6000, and shrink is
  // kMaxExportSide / 12000 if that is below 1.
  const double shrink = std::min(1.0, kMaxExportSide / std::max(width, height));
  out.reduced = shrink < 1;
  // Rounded to whole pixels, at least 1 each.
  out.width = static_cast<std::uint32_t>(std::max(1.0, std::round(width * shrink)));
  out.height = static_cast<std::uint32_t>(std::max(1.0, std::round(height * shrink)));
  return out;
}

// ---------------------------------------------------------------- opening

Session::Session(const std::string& path, FileType type, bool render, std::vector<std::string>& warnings)
    : render_(render) {
  // The file is read before the engine is built, so an unreadable file fails as an input error
  // first.
  const std::vector<std::uint8_t> bytes = read_file(path);
  try {
    // Only rendering sessions build a renderer. The 1 × 1 size is replaced by render() before each
    // drawing.
    engine_ = render ? TavroEngine::create_with_renderer(1, 1, 1) : TavroEngine::create(1, 1, 1);
  } catch (const std::exception& e) {
    throw render_error(std::string("cannot draw: ") + e.what());
  }
  load(path, bytes, type, warnings);
}

void Session::open(const std::string& path, FileType type, std::vector<std::string>& warnings) {
  // Reuses the engine, and the fonts it already registered, for another file.
  load(path, read_file(path), type, warnings);
}

void Session::load(const std::string& path, const std::vector<std::uint8_t>& bytes, FileType type,
                   std::vector<std::string>& warnings) {
  // Per-document state is reset first: the old backdrop ids and SVG viewport belonged to the
  // previous document.
  svg_viewport_.reset();
  backdrops_.clear();
  try {
    if (type == FileType::Svg) {
      // An SVG is imported into a fresh document named after the file's stem ("logo.svg" gives
      // "logo").
      engine_->new_document(std::filesystem::path(path).stem().string());
      mix_entropy(*engine_);
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      const json result = json::parse(engine_->import_svg(text));
      for (const std::string& skipped : string_list(result.value("unsupported", json::array())))
        warnings.push_back(path + ": skipped " + skipped);
      if (const auto v = result.find("viewport"); v != result.end()) {
        const double x = v->at("x").get<double>(), y = v->at("y").get<double>();
        // The viewport arrives as origin and size and is kept as corners.
        svg_viewport_ = Box{x, y, x + v->at("width").get<double>(), y + v->at("height").get<double>()};
      }
      engine_->clear_selection();
    } else {
      engine_->open_tavro(bytes);
      // Entropy is mixed after opening here, as after new_document for SVG, so ids made later in
      // the session are fresh.
      mix_entropy(*engine_);
    }
  } catch (const std::exception& e) {
    // Any engine or JSON failure while loading is reported against the file path.
    throw input_error(path + ": " + e.what());
  }
  // Must follow the load: the page list is the new document's.
  read_pages();
  // The fonts stay registered for the documents the engine opens next.
  if (render_ && !fonts_registered_) fonts_registered_ = register_fonts_for_text();
}

Session::~Session() = default;

void Session::read_pages() {
  pages_.clear();
  for (const json& p : json::parse(engine_->get_pages_json())) {
    PageEntry page;
    page.id = p.at("id").get<std::string>();
    page.name = p.at("name").get<std::string>();
    page.node_count = p.at("nodeCount").get<std::uint64_t>();
    // Pages are numbered from 1 in the engine's order, which find_page accepts.
    page.number = pages_.size() + 1;
    pages_.push_back(std::move(page));
  }
}

bool Session::register_fonts_for_text() {
  // The active page is remembered and restored, because the search for text switches pages.
  const PageEntry& start = active_page();
  bool has_text = false;
  for (const PageEntry& page : pages_) {
    activate(page);
    const auto rows = layers();
    has_text = std::any_of(rows.begin(), rows.end(), [](const LayerEntry& l) { return l.kind == kKindText; });
    // Stops at the first page holding a text layer.
    if (has_text) break;
  }
  activate(start);
  if (!has_text) return false;
  for (const char* font : kBundledFonts) {
    std::error_code ec;
    // Font files that are not present are skipped without error, so rendering goes on with
    // whichever faces exist.
    if (!std::filesystem::exists(font, ec)) continue;
    try {
      engine_->register_font_bytes(read_file(font), kBundledFontSource, "");
    } catch (const std::exception&) {
      // A damaged system font leaves its characters to the other faces.
    }
  }
  return true;
}

// ---------------------------------------------------------------- pages and layers

const PageEntry& Session::find_page(std::string_view name_or_number) const {
  // Names win over numbers: a page named "2" is found by name even when another page is number 2.
  for (const PageEntry& p : pages_)
    if (p.name == name_or_number) return p;
  // At most nine digits keeps stoul in range. Longer digit strings and "0" fall through to the
  // error listing every page.
  const bool digits = !name_or_number.empty() && name_or_number.size() < 10 &&
                      std::all_of(name_or_number.begin(), name_or_number.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    const std::size_t number = std::stoul(std::string(name_or_number));
    if (number >= 1 && number <= pages_.size()) return pages_[number - 1];
  }
  std::string known;
  for (const PageEntry& p : pages_)
    known += (known.empty() ? "" : ", ") + std::to_string(p.number) + " \"" + p.name + "\"";
  throw input_error("no page named or numbered \"" + std::string(name_or_number) + "\" (the pages: " + known + ")");
}

const PageEntry& Session::active_page() const {
  // The engine's page list is re-read for its active flag, and the matching stored entry is
  // returned. With no match the first page is returned, so pages_ must not be empty.
  for (const json& p : json::parse(engine_->get_pages_json()))
    if (p.at("active").get<bool>())
      for (const PageEntry& page : pages_)
        if (page.id == p.at("id").get<std::string>()) return page;
  return pages_.front();
}

void Session::activate(const PageEntry& page) { engine_->set_active_page(page.id); }

std::vector<LayerEntry> Session::layers() const {
  // Rows come in windows of 8192 until a short window arrives. A page with exactly 8192 rows costs
  // one extra, empty request.
  constexpr std::uint32_t kWindow = 8192;
  std::vector<LayerEntry> out;
  for (std::uint32_t first = 0;; first += kWindow) {
    const json rows = json::parse(engine_->get_layer_range_json(first, kWindow));
    for (const json& r : rows) {
      LayerEntry l;
      l.id = r.at("id").get<std::string>();
      l.name = r.at("name").get<std::string>();
      l.depth = r.at("depth").get<std::uint32_t>();
      l.kind = r.at("kind").get<std::uint32_t>();
      l.visible = r.at("visible").get<bool>();
      out.push_back(std::move(l));
    }
    if (rows.size() < kWindow) break;
  }
  return out;
}

std::vector<NodeBox> Session::node_boxes() const {
  std::vector<NodeBox> out;
  for (const json& n : json::parse(engine_->get_page_node_bounds_json())) {
    NodeBox b;
    b.id = n.at("id").get<std::string>();
    b.depth = n.at("depth").get<std::uint32_t>();
    b.visible = n.at("visible").get<bool>();
    // Non-finite numbers arrive as null.
    const auto number = [&](const char* key) {
      const json& v = n.at(key);
      // Such values become NaN, so is_finite filters them out.
      return v.is_number() ? v.get<double>() : NAN;
    };
    b.box = {number("minX"), number("minY"), number("maxX"), number("maxY")};
    out.push_back(std::move(b));
  }
  return out;
}

// ---------------------------------------------------------------- rendering

const std::string& Session::backdrop(Rgba8 colour) {
  // Backdrops are kept per page and per colour, so each is made once and reused by later renders
  // on that page.
  auto& made = backdrops_[active_page().id];
  const auto found = made.find(colour_key(colour));
  if (found != made.end()) return found->second;
  // Far beyond any region of the page that can be drawn.
  std::optional<Box> all;
  // Covers every node with finite bounds, hidden ones included.
  for (const NodeBox& n : node_boxes())
    if (is_finite(n.box)) all = all ? unite(*all, n.box) : n.box;
  const Box page = all.value_or(Box{});
  // Example: page bounds 0..400 × 0..300 give a margin of 416 and a rectangle from (-416, -416) of
  // size 1232 × 1132.
  const double margin = 16 + std::max(page.width(), page.height());
  // Drawn opaque whatever the colour's alpha. render asks only for opaque colours.
  engine_->create_rectangle(page.min_x - margin, page.min_y - margin, page.width() + 2 * margin,
                            page.height() + 2 * margin, colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1);
  // A new layer is the last child of the page: the first row of the list.
  const json row = json::parse(engine_->get_layer_range_json(0, 1)).at(0);
  const std::string id = row.at("id").get<std::string>();
  // Selecting just the new rectangle, sending it to the back and clearing the selection puts it
  // under every other layer without leaving it selected.
  engine_->select_node_by_id(id, false);
  engine_->send_selected_to_back();
  engine_->clear_selection();
  return made.emplace(colour_key(colour), id).first->second;
}

std::vector<std::uint8_t> Session::draw(const Box& region, const std::string& show, const std::string& hide) {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  try {
    // show and hide are comma-separated id lists. An empty show is passed when the whole page is
    // wanted.
    if (!engine_->render_clean_region_frame(region.min_x, region.min_y, region.max_x, region.max_y, show, hide))
      throw render_error("the renderer drew nothing");
    if (!engine_->read_canvas_pixels(pixels, width, height)) throw render_error("cannot read the drawn pixels");
  } catch (const CliError&) {
    throw;
  } catch (const std::exception& e) {
    throw render_error(std::string("cannot draw: ") + e.what());
  }
  return pixels;
}

Image Session::render(const Box& region, std::string_view only_id, double scale, Rgba8 background) {
  const OutputSize size = output_size(region, scale);
  // The canvas takes the output size, so the region is drawn scaled into it.
  engine_->resize(size.width, size.height, 1);
  // The renderer draws over its opaque canvas colour: an opaque backdrop
  // under the page gives the final image at once, and drawings over black
  // and over white give the transparency.
  const auto pass = [&](Rgba8 colour) {
    const std::string under = backdrop(colour);
    std::string hide;
    // Every other backdrop of this page is hidden, so only this pass's colour lies under the
    // drawing.
    for (const auto& [key, id] : backdrops_[active_page().id])
      if (id != under) hide += (hide.empty() ? "" : ",") + id;
    // When a single layer is drawn alone, its backdrop must be listed with it or nothing lies
    // underneath.
    const std::string show = only_id.empty() ? std::string() : std::string(only_id) + "," + under;
    return draw(region, show, hide);
  };
  // An opaque background needs one pass: the drawing already is the final image, with alpha 255
  // everywhere.
  if (background.a == 255) {
    Image image{size.width, size.height, pass(background)};
    return image;
  }
  // Black first, then white; each pass makes its backdrop on first use.
  const std::vector<std::uint8_t> over_black = pass(Rgba8{0, 0, 0, 255});
  const std::vector<std::uint8_t> over_white = pass(kWhite);
  Image image = unmatte(over_black, over_white, size.width, size.height);
  // For a transparent background lay_over changes nothing, leaving the unmatted alpha.
  lay_over(image, background);
  return image;
}

// ---------------------------------------------------------------- document forms

std::vector<std::uint8_t> Session::save_tavro() { return engine_->save_tavro(true); }

SvgExport Session::export_svg(std::string_view node_id) {
  SvgExport out;
  try {
    if (node_id.empty()) {
      // The visible top-level layers, as if selected in the editor (a
      // locked layer cannot be selected: this copy of the document is never
      // saved, so it is unlocked).
      engine_->clear_selection();
      const auto rows = layers();
      for (const LayerEntry& l : rows) {
        if (l.depth != 0 || !l.visible) continue;
        // Each visible top-level layer is added to the selection, so export_selected_svg below
        // covers all of them.
        engine_->set_node_locked(l.id, false);
        engine_->select_node_by_id(l.id, true);
      }
    }
    // Exports one node by id, or the selection made above.
    const json result = json::parse(node_id.empty() ? engine_->export_selected_svg()
                                                    : engine_->export_node_svg(node_id));
    out.svg = result.at("svg").get<std::string>();
    out.warnings = string_list(result.value("warnings", json::array()));
  } catch (const std::exception& e) {
    throw input_error(std::string("cannot export SVG: ") + e.what());
  }
  return out;
}

std::uint64_t Session::payload_bytes() const { return engine_->get_metrics().raw_file_bytes; }

std::string Session::document_name() const { return engine_->get_document_name(); }

std::string Session::assets_json() const { return engine_->get_assets_json(); }

}  // namespace tavro::cli
