// TavroEngine: the design engine's one public class.
//
// Plain C++: native tests, benchmarks and tools use it directly, and the
// WebAssembly layer exposes it method for method. Methods that can fail throw
// tavro::EngineError whose message is the engine's own text; a failed call
// leaves the engine as it was. Read-outs are JSON texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/app/frame_metrics.h"
#include "tavro/core/ids.h"

namespace tavro {

namespace app {
struct Editor;
}

// A version 1 document file around a raw document payload, made without an
// engine (the persistence worker's packaging step).
std::vector<std::uint8_t> worker_package_tavro(std::span<const std::uint8_t> payload, bool compress);

class TavroEngine {
 public:
  // Headless engine (no renderer): backend_name() is "None" and the render
  // calls return false. The document is a new empty one named "Untitled".
  static std::unique_ptr<TavroEngine> create(double width, double height, double device_pixel_ratio);
  // An engine with a renderer. In the browser `canvas` is the canvas
  // element (an embind value handle); natively frames go to an offscreen
  // canvas of the backing size and `canvas` is ignored. Throws EngineError
  // with the renderer's creation error text.
  static std::unique_ptr<TavroEngine> create_with_renderer(double width, double height, double device_pixel_ratio,
                                                           std::uintptr_t canvas = 0);
  ~TavroEngine();
  TavroEngine(const TavroEngine&) = delete;
  TavroEngine& operator=(const TavroEngine&) = delete;

  // --- Lifetime, rendering and view ---
  void dispose();
  bool is_disposed() const;
  std::string backend_name() const;
  void resize(double width, double height, double device_pixel_ratio);
  // Drops every GPU object and creates the renderer again for the same
  // canvas; requests a frame. Throws the creation error text.
  void reinitialize_renderer();
  // Draws when something changed since the last frame; false when nothing
  // was drawn. Throws the error text when drawing failed.
  bool render_if_needed();
  void force_render();
  // Draws the region (document units) without overlays, centred and fitted
  // to the canvas; the id lists are comma-separated stable ids (empty: no
  // filter). False when nothing could be drawn.
  bool render_clean_region_frame(double min_x, double min_y, double max_x, double max_y, std::string_view show_ids,
                                 std::string_view hide_ids);
  bool render_clean_thumbnail_frame();
  // The canvas as RGBA8 rows, top row first (false without a renderer).
  bool read_canvas_pixels(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height);
  void set_editor_view_options(bool show_grid, double grid_spacing, bool snap_to_grid, bool snap_to_objects,
                               bool show_guides);
  void pan(double dx, double dy);
  void zoom_at(double factor, double screen_x, double screen_y);
  void set_zoom(double zoom);
  void zoom_to_fit();
  void zoom_to_selection();
  void zoom_to_100();
  void reset_camera();
  void on_wheel(double dx, double dy, double screen_x, double screen_y, bool zoom_modifier);

  // --- Input and tools (screen coordinates are canvas CSS pixels) ---
  // Button 0 is the left button, 1 the middle one, 2 the right one.
  void on_pointer_down(double x, double y, std::uint32_t button, bool space_held, bool shift, bool alt);
  void on_pointer_move(double x, double y, bool shift, bool alt);
  // Ends the gesture; a finished gesture is one undo step.
  void on_pointer_up();
  void on_double_click(double x, double y);
  // Abandons what is in progress and restores where it started; false when
  // nothing was in progress.
  bool cancel_interaction();
  bool is_dragging() const;
  // Scrolls while a drag holds the pointer near the canvas edge; true when
  // the view moved.
  bool tick_edge_pan(double x, double y, double seconds, bool shift, bool alt);
  void set_tool(std::uint32_t tool);
  std::uint32_t get_tool() const;
  // Name of the innermost layer of an instance under the point, or "".
  std::string hit_test_instance_layer_name(double x, double y) const;
  // Distances between the selection and the node under the point, or "null".
  std::string get_selection_measurements_json(double x, double y) const;

  // --- Document, pages and guides ---
  void new_document(std::string_view name);
  void clear_document();
  void rename_document(std::string_view name);
  // Stirs two random words into the id generator (after every open and new
  // document, so that engines on the same file draw different ids).
  void mix_id_entropy(std::uint32_t a, std::uint32_t b);
  std::string get_document_id() const;
  std::string get_document_name() const;
  std::string get_pages_json() const;
  std::string create_page(std::string_view name);
  void set_active_page(std::string_view page_id);
  void delete_page(std::string_view page_id);
  std::string duplicate_page(std::string_view page_id);
  void rename_page(std::string_view page_id, std::string_view name);
  std::string add_custom_guide(std::uint32_t axis, double position);
  void move_custom_guide(std::string_view guide_id, double position);
  void remove_custom_guide(std::string_view guide_id);
  std::string get_custom_guides_json() const;
  std::string get_frame_titles_json() const;
  std::string get_page_node_bounds_json() const;

  // --- Layers, selection and structure ---
  std::string get_layer_range_json(std::uint32_t first_row, std::uint32_t row_count) const;
  std::string get_layer_view_json(std::uint32_t first_row, std::uint32_t row_count, std::string_view filter_json) const;
  std::string search_layers_json(std::string_view query, std::uint32_t limit) const;
  void select_node_by_id(std::string_view id, bool additive);
  void select_all();
  void clear_selection();
  std::string get_selected_node_props_json() const;
  void reparent_node_by_id(std::string_view node_id, std::string_view new_parent_id, std::int32_t index);
  void remove_node(NodeId node);
  void rename_node(std::string_view id, std::string_view name);
  void set_node_visible(std::string_view id, bool visible);
  void set_node_locked(std::string_view id, bool locked);
  NodeId create_rectangle(double x, double y, double width, double height, float r, float g, float b, float a);
  NodeId create_ellipse(double x, double y, double width, double height, float r, float g, float b, float a);

  // --- Geometry and simple properties ---
  void set_node_position(NodeId node, double x, double y);
  void set_node_position_by_id(std::string_view id, double x, double y);
  void set_node_size_by_id(std::string_view id, double width, double height);
  void set_node_rotation_by_id(std::string_view id, double degrees);
  void set_node_opacity_by_id(std::string_view id, float opacity);
  void set_node_fill_by_id(std::string_view id, float r, float g, float b, float a);
  void set_frame_clip_by_id(std::string_view id, bool clip);

  // --- Selection commands and clipboard ---
  // Each command works on the selection of the active page and is one undo
  // step; with nothing selected it does nothing. A selected node inside
  // another selected node moves (or goes) with that node.
  void delete_selected();
  // Copies next to their sources, 20 units right and down; selects them.
  void duplicate_selected();
  // Wraps the selection in a new group, or in a new frame the size of its
  // bounds, keeping its place on the canvas; selects the container.
  void group_selected();
  void frame_selection();
  // Moves the children of the selected groups into the groups' parents and
  // removes the groups; refuses a node that is not a group.
  void ungroup_selected();
  // Left 0, CenterH 1, Right 2, Top 3, CenterV 4, Bottom 5, DistributeH 6,
  // DistributeV 7; any other value is Left.
  void align_selected(std::int32_t alignment);
  void bring_selected_to_front();
  void send_selected_to_back();
  // Moves the selection by (dx, dy) document units.
  void nudge_selected(double dx, double dy);
  // The clipboard bytes of the selection; the copy also becomes the engine
  // clipboard. Empty, and the engine clipboard unchanged, when nothing is
  // selected.
  std::vector<std::uint8_t> copy_selection();
  // As copy_selection, then deletes the selection (one undo step).
  std::vector<std::uint8_t> cut_selection();
  // Pastes clipboard bytes, or the engine clipboard when none are given, as
  // one undo step "Paste". Bad bytes throw the file error text and change
  // nothing.
  void paste_clipboard(std::optional<std::span<const std::uint8_t>> bytes = std::nullopt);

  // --- Shapes and vector editing ---
  // Setters change the selected nodes of their kind as one step; values
  // out of range throw the validation text and change nothing.
  void set_selected_polygon_sides(std::uint32_t sides);
  void set_selected_star_params(std::uint32_t points, float inner_ratio);
  void set_selected_line_arrows(std::uint32_t start, std::uint32_t end);
  // Per-corner radii of rectangles and frames (the first value for polygons
  // and stars); negative or non-finite values count as 0.
  void set_selected_corner_radii(float top_left, float top_right, float bottom_right, float bottom_left);
  // 0 NonZero, 1 EvenOdd (anything else NonZero) on vectors and boolean
  // groups.
  void set_selected_fill_rule(std::uint32_t rule);
  // The primary stroke: colour and alpha 0 to 1, width, align (0 Center, 1
  // Inside, 2 Outside), cap (0 Butt, 1 Round, 2 Square), join (0 Miter, 1
  // Round, 2 Bevel), miter limit, dash lengths as text ("4, 2"), dash offset.
  void set_selected_stroke(bool enabled, float r, float g, float b, float alpha, float width, std::uint32_t align,
                           std::uint32_t cap, std::uint32_t join, float miter_limit, std::string_view dashes,
                           float dash_offset);
  // The selected shapes as Vector nodes; throws when none is a shape.
  void convert_selected_to_vector();
  // Each selected node's stroke as a filled outline (which becomes the
  // selection); throws when no selected node has a stroke.
  void outline_selected_stroke();
  // Ends the Pen path: two points or more become a Vector node, closed with
  // a filled loop when `closed`.
  void complete_pen_path(bool closed);
  // Two or more selected nodes under a new boolean node (0 Union, 1
  // Subtract, 2 Intersect, 3 Exclude); false with fewer selected.
  bool boolean_selected(std::uint32_t operation);
  // The selected boolean node as a Vector node of its result.
  bool flatten_selected();
  bool enter_vector_edit_mode();
  void exit_vector_edit_mode();
  bool is_vector_editing() const;
  bool vector_select_all_vertices();
  bool vector_delete_selected_vertices();
  bool vector_nudge_selected_vertices(double dx, double dy);
  bool vector_set_selected_handle_type(std::uint32_t type);
  std::string get_selected_vector_props_json();

  // --- SVG ---
  // Reads the SVG text into layers at the top of the active page ("Import
  // SVG"): {importedNodes, unsupported}. Throws the reader's message and
  // changes nothing.
  std::string import_svg(std::string_view svg_text);
  // The same with the drawing's top-left corner at the document point (a
  // file dropped onto the canvas).
  std::string import_svg_at(std::string_view svg_text, double x, double y);
  // {svg, warnings} for one node of the active page, or for the selection.
  std::string export_node_svg(std::string_view id);
  std::string export_selected_svg();

  // --- Images ---
  // Asset ids are whole numbers below 2^53 (JSON numbers in the read-outs).
  // Checks, decodes and stores the image, and adds a layer filled with it at
  // the document point: {assetId, width, height, deduplicated}. Throws the
  // limit's message and changes nothing.
  std::string import_image_bytes(std::string_view name, std::span<const std::uint8_t> bytes, double x, double y);
  // [{id, name, format, width, height, byteLen}].
  std::string get_assets_json() const;
  // Empty for an asset the document lacks.
  std::vector<std::uint8_t> get_asset_bytes(double asset_id) const;
  // Removes the assets no image fill refers to; returns how many went.
  std::uint32_t purge_unused_assets();
  // Asset ids image fills refer to that the document lacks.
  std::string get_missing_image_asset_ids_json() const;
  // Stores bytes fetched elsewhere under a missing asset's id; false when the
  // document already holds it.
  bool insert_remote_image_asset(double asset_id, std::string_view name, std::span<const std::uint8_t> bytes);
  // Puts new image bytes into the image fill at `fill_index` of the selected
  // layers that have one there ("Replace Image"; the fills keep their
  // settings); returns the asset id. Throws the import's refusals, or when
  // no selected layer has an image fill at the index, and changes nothing.
  double replace_selected_image(std::uint32_t fill_index, std::string_view name, std::span<const std::uint8_t> bytes);
  // The image fill at `fill_index` of the selected layers that have one
  // there ("Update Image Fill"): scale mode 0 Fill, 1 Fit, 2 Crop, 3 Tile
  // (else Fill), scale 0.05 to 20, offset, rotation in degrees, crop edges
  // 0 to 1, adjustments -1 to 1, opacity 0 to 1, blend mode 0 to 11 (else
  // Normal), visibility; values out of range are clamped. Throws on
  // non-finite values and when no selected layer has an image fill there.
  void update_selected_fill_image(std::uint32_t fill_index, std::uint32_t mode, float scale, float offset_x,
                                  float offset_y, float rotation_deg, float crop_u0, float crop_v0, float crop_u1,
                                  float crop_v1, float exposure, float contrast, float saturation, float brightness,
                                  float opacity, std::uint32_t blend_mode, bool visible);
  // The first selected layer's image fills with their assets (see
  // app/media.h); "[]" without one.
  std::string get_selected_image_fills_json() const;

  // --- Text ---
  // Registers every face of a font file (source 0 Bundled, 1 GoogleFonts,
  // 2 LocalImport; others count as 0); `family` names the family instead of
  // the font's own name when not empty. Throws the refusal text; every text
  // node shapes again with the new faces.
  void register_font_bytes(std::span<const std::uint8_t> bytes, std::uint32_t source, std::string_view family);
  std::string get_font_families_json() const;
  // Text properties of the selection: each one undo step, on the range being
  // edited, else on every selected text node as a whole. Invalid values
  // throw their texts and change nothing.
  void set_selected_text_font_family(std::string_view family);
  void set_selected_text_font_weight(double weight);
  void set_selected_text_font_style(std::uint32_t style);
  void set_selected_text_font_size(double size);
  void set_selected_text_line_height(std::uint32_t mode, double value);
  void set_selected_text_letter_spacing(std::uint32_t mode, double value);
  void set_selected_text_paragraph_spacing(double value);
  void set_selected_text_align(std::uint32_t align);
  void set_selected_text_vertical_align(std::uint32_t align);
  void set_selected_text_sizing_mode(std::uint32_t mode);
  void set_selected_text_decoration(bool underline, bool strikethrough);
  void set_selected_text_color(double r, double g, double b, double a);
  // "null" without a selected text node.
  std::string get_selected_text_props_json();
  // In-place editing (each call does nothing while no text is being edited).
  bool is_editing_text() const;
  void text_insert(std::string_view text);
  void text_backspace();
  void text_delete_forward();
  void text_move_caret(std::int32_t direction, bool extend);
  // unit: 0 character, 1 word, 2 line (Up/Down), 3 line edge (Home/End),
  // 4 the whole text; other units do nothing.
  void text_move_caret_by(std::int32_t unit, std::int32_t direction, bool extend);
  void text_select_all();
  std::string text_get_selected() const;
  void text_composition_start();
  void text_composition_update(std::string_view text);
  void text_composition_end(std::string_view text);
  void text_composition_cancel();
  void exit_text_editing();
  // "null", or the edited node, anchor, focus, composing and the caret's
  // screen box (x, y, height), where an input method shows its window.
  std::string get_text_editing_state_json();

  // --- History ---
  void begin_transaction(std::string_view label);
  void commit_transaction();  // throws "no active transaction"
  void cancel_transaction();  // throws "no active transaction"
  bool undo();
  bool redo();
  bool can_undo() const;
  bool can_redo() const;
  void mark_saved(std::uint64_t revision);
  void mark_autosaved(std::uint64_t revision);

  // --- Files ---
  // A version 2 document file (META and DOC0 chunks).
  std::vector<std::uint8_t> save_tavro(bool compress);
  // Replaces the document with the file's; throws the file error text and
  // leaves the open document as it was on any failure.
  void open_tavro(std::span<const std::uint8_t> bytes);
  // The uncompressed document payload, without a container.
  std::vector<std::uint8_t> extract_raw_snapshot();
  // A compressed version 2 file for recovery.
  std::vector<std::uint8_t> create_checkpoint();
  // The recovery journal's records since the last call.
  std::vector<std::uint8_t> drain_journal_bytes();
  // Replaces the document with a checkpoint (a document file) and the
  // journal records after it; throws the file error text of an unusable
  // checkpoint and leaves the open document as it was.
  void recover_document(std::span<const std::uint8_t> checkpoint, std::span<const std::uint8_t> journal);

  // --- Events ---
  std::uint32_t drain_events();

  // --- Diagnostics ---
  // A new record of the last frame's, the document's and the history's
  // figures (the revisions are the ones autosave compares).
  app::FrameMetrics get_metrics() const;
  std::string get_layout_diagnostics_json() const;
  std::string get_design_system_diagnostics_json() const;
  // Replaces the active page's content with a generated scene (scenario 0
  // Distributed, 1 Dense, 2 NestedHierarchy, 3 Dynamic, 4 NavigationStress,
  // 5 SelectionStress; 6 or more: Distributed); the milliseconds spent.
  double generate_benchmark(std::uint32_t scenario, std::uint32_t count, std::uint32_t seed);
  // Advances the generated scene's animation by one frame.
  void step_benchmark(std::uint32_t scenario, std::uint32_t tick);
  // The engine's main operations timed on a scratch document (JSON); the
  // open document is left alone.
  std::string run_wasm_cpu_benchmark(std::uint32_t count);

  // The editor behind the facade, for the engine's own tests and tools.
  app::Editor& editor();
  const app::Editor& editor() const;

 private:
  TavroEngine(double width, double height, double device_pixel_ratio);
  std::unique_ptr<app::Editor> editor_;
};

}  // namespace tavro
