// TavroEngine is a facade over the editing module: each method hands its
// arguments to one app function and returns what it answers.
#include "tavro/api/engine.h"

#include <cmath>

#include "tavro/app/benchmark_scenes.h"
#include "tavro/app/commands.h"
#include "tavro/app/media.h"
#include "tavro/app/metrics.h"
#include "tavro/app/svg.h"

namespace tavro {

// Builds the engine headless: a fresh app::Editor owns the session, journal and canvas, and every
// later method forwards to that one instance, so its state carries over from call to call.
TavroEngine::TavroEngine(double width, double height, double dpr) : editor_(std::make_unique<app::Editor>()) {
  // The document has to exist before the journal restarts, because the next line reads the
  // document id that reset_new leaves in place.
  editor_->session.doc().reset_new("Untitled");
  // Ties the journal to the id of the document just created; restarting it before reset_new would
  // bind it to whatever id the document held earlier.
  editor_->journal.restart(editor_->doc().id());
  // Sizing comes last, once a document and journal are in place; a renderer is only attached
  // later, by create_with_renderer.
  app::resize(*editor_, width, height, dpr);
}

// Defined in this file, where app::Editor is a complete type, so the unique_ptr member can destroy
// the editor together with everything it owns.
TavroEngine::~TavroEngine() = default;

// Returns the engine as the sole owner; any engine made through this function starts with an
// "Untitled" document and no renderer.
std::unique_ptr<TavroEngine> TavroEngine::create(double width, double height, double dpr) {
  return std::unique_ptr<TavroEngine>(new TavroEngine(width, height, dpr));
}

// The canvas handle is an opaque integer passed unchanged to app::attach_renderer; what it refers
// to is decided there.
std::unique_ptr<TavroEngine> TavroEngine::create_with_renderer(double width, double height, double dpr,
                                                               std::uintptr_t canvas) {
  // Goes through create, so the document, journal and size are set up before the renderer is
  // attached, just as for a headless engine.
  auto engine = create(width, height, dpr);
  // If attach_renderer throws, the local unique_ptr destroys the half-built engine and the
  // exception reaches the caller, who never receives an engine.
  app::attach_renderer(*engine->editor_, canvas);
  return engine;
}

// Hands out the same Editor that every forwarding method uses, so changes made through it are
// visible to all later engine calls.
app::Editor& TavroEngine::editor() { return *editor_; }
const app::Editor& TavroEngine::editor() const { return *editor_; }

void TavroEngine::dispose() { app::dispose(*editor_); }
// Reads the flag straight from the editor's canvas state instead of going through an app function,
// which is why it works on a const engine.
bool TavroEngine::is_disposed() const { return editor_->canvas.disposed; }
std::string TavroEngine::backend_name() const { return app::backend_name(*editor_); }
void TavroEngine::resize(double width, double height, double dpr) { app::resize(*editor_, width, height, dpr); }

// A free function, not a member: it works on the given payload alone and needs no engine or
// document.
std::vector<std::uint8_t> worker_package_tavro(std::span<const std::uint8_t> payload, bool compress) {
  return app::worker_package_tavro(payload, compress);
}

// Unlike create_with_renderer, this takes no canvas handle; it relies on whatever
// app::reinitialize_renderer keeps from the earlier attachment.
void TavroEngine::reinitialize_renderer() { app::reinitialize_renderer(*editor_); }
// Passes on the app's answer unchanged: true or false says whether a frame was drawn on this call.
bool TavroEngine::render_if_needed() { return app::render_if_needed(*editor_); }
void TavroEngine::force_render() { app::force_render(*editor_); }
// The bounds are passed in the order min_x, min_y, max_x, max_y, and the two id lists are handed
// to the app as unparsed strings.
bool TavroEngine::render_clean_region_frame(double min_x, double min_y, double max_x, double max_y,
                                            std::string_view show_ids, std::string_view hide_ids) {
  return app::render_clean_region_frame(*editor_, min_x, min_y, max_x, max_y, show_ids, hide_ids);
}
bool TavroEngine::render_clean_thumbnail_frame() { return app::render_clean_thumbnail_frame(*editor_); }
// Fills the caller's buffer and dimensions through references; the returned bool comes from the
// app, and the outputs carry only what the app wrote into them.
bool TavroEngine::read_canvas_pixels(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height) {
  return app::read_canvas_pixels(*editor_, rgba, width, height);
}
// The five flags and the spacing go to the app positionally, so a caller swapping two bools, for
// example snap_to_grid and snap_to_objects, would flip the wrong option without any error.
void TavroEngine::set_editor_view_options(bool show_grid, double grid_spacing, bool snap_to_grid, bool snap_to_objects,
                                          bool show_guides) {
  app::set_editor_view_options(*editor_, show_grid, grid_spacing, snap_to_grid, snap_to_objects, show_guides);
}
void TavroEngine::pan(double dx, double dy) { app::pan(*editor_, dx, dy); }
void TavroEngine::zoom_at(double factor, double screen_x, double screen_y) {
  app::zoom_at(*editor_, factor, screen_x, screen_y);
}
void TavroEngine::set_zoom(double zoom) { app::set_zoom(*editor_, zoom); }
void TavroEngine::zoom_to_fit() { app::zoom_to_fit(*editor_); }
void TavroEngine::zoom_to_selection() { app::zoom_to_selection(*editor_); }
void TavroEngine::zoom_to_100() { app::zoom_to_100(*editor_); }
void TavroEngine::reset_camera() { app::reset_camera(*editor_); }
// zoom_modifier is forwarded unchanged; how wheel deltas turn into pan or zoom is decided by
// app::on_wheel.
void TavroEngine::on_wheel(double dx, double dy, double screen_x, double screen_y, bool zoom_modifier) {
  app::on_wheel(*editor_, dx, dy, screen_x, screen_y, zoom_modifier);
}
// Carries the raw button number and the modifier state of this one event; the move and up handlers
// below continue the same gesture in the editor.
void TavroEngine::on_pointer_down(double x, double y, std::uint32_t button, bool space_held, bool shift, bool alt) {
  app::on_pointer_down(*editor_, x, y, button, space_held, shift, alt);
}
void TavroEngine::on_pointer_move(double x, double y, bool shift, bool alt) {
  app::on_pointer_move(*editor_, x, y, shift, alt);
}
// Takes no coordinates: the release acts on the last position the editor received from
// on_pointer_move.
void TavroEngine::on_pointer_up() { app::on_pointer_up(*editor_); }
void TavroEngine::on_double_click(double x, double y) { app::on_double_click(*editor_, x, y); }
// The bool comes from the app and is returned as is, so callers can tell whether a cancel actually
// happened.
bool TavroEngine::cancel_interaction() { return app::cancel_interaction(*editor_); }
bool TavroEngine::is_dragging() const { return app::is_dragging(*editor_); }
// Takes the elapsed seconds and the modifiers so that a drag can continue while the pointer stays
// still; the returned bool is the app's.
bool TavroEngine::tick_edge_pan(double x, double y, double seconds, bool shift, bool alt) {
  return app::tick_edge_pan(*editor_, x, y, seconds, shift, alt);
}
void TavroEngine::set_tool(std::uint32_t tool) { app::set_tool(*editor_, tool); }
std::uint32_t TavroEngine::get_tool() const { return app::get_tool(*editor_); }
// Coordinates are passed through untouched; any conversion between screen and document space
// happens inside the app.
std::string TavroEngine::hit_test_instance_layer_name(double x, double y) const {
  return app::hit_test_instance_layer_name(*editor_, x, y);
}
std::string TavroEngine::get_selection_measurements_json(double x, double y) const {
  return app::get_selection_measurements_json(*editor_, x, y);
}
// Replaces the document inside the same editor; the clipboard and the renderer stay with that
// editor rather than being created again.
void TavroEngine::new_document(std::string_view name) { app::new_document(*editor_, name); }
void TavroEngine::clear_document() { app::clear_document(*editor_); }
void TavroEngine::rename_document(std::string_view name) { app::rename_document(*editor_, name); }
// The two 32-bit values are handed to the app without being combined here; how they feed id
// generation is the app's business.
void TavroEngine::mix_id_entropy(std::uint32_t a, std::uint32_t b) { app::mix_id_entropy(*editor_, a, b); }
std::string TavroEngine::get_document_id() const { return app::get_document_id(*editor_); }
std::string TavroEngine::get_document_name() const { return app::get_document_name(*editor_); }
std::string TavroEngine::get_pages_json() const { return app::get_pages_json(*editor_); }
// Returns the new page's id as a string, the same form that set_active_page, rename_page and
// delete_page accept.
std::string TavroEngine::create_page(std::string_view name) { return app::create_page(*editor_, name); }
void TavroEngine::set_active_page(std::string_view page_id) { app::set_active_page(*editor_, page_id); }
void TavroEngine::delete_page(std::string_view page_id) { app::delete_page(*editor_, page_id); }
std::string TavroEngine::duplicate_page(std::string_view page_id) { return app::duplicate_page(*editor_, page_id); }
void TavroEngine::rename_page(std::string_view page_id, std::string_view name) {
  app::rename_page(*editor_, page_id, name);
}
std::string TavroEngine::add_custom_guide(std::uint32_t axis, double position) {
  return app::add_custom_guide(*editor_, axis, position);
}
void TavroEngine::move_custom_guide(std::string_view guide_id, double position) {
  app::move_custom_guide(*editor_, guide_id, position);
}
void TavroEngine::remove_custom_guide(std::string_view guide_id) { app::remove_custom_guide(*editor_, guide_id); }
std::string TavroEngine::get_custom_guides_json() const { return app::get_custom_guides_json(*editor_); }
std::string TavroEngine::get_frame_titles_json() const { return app::get_frame_titles_json(*editor_); }
std::string TavroEngine::get_page_node_bounds_json() const { return app::get_page_node_bounds_json(*editor_); }
// Row numbers and counts are forwarded unchecked; a first_row beyond the end or a row_count of
// zero is left for the app to handle.
std::string TavroEngine::get_layer_range_json(std::uint32_t first_row, std::uint32_t row_count) const {
  return app::get_layer_range_json(*editor_, first_row, row_count);
}
// filter_json is passed on as raw text and is not parsed in this file.
std::string TavroEngine::get_layer_view_json(std::uint32_t first_row, std::uint32_t row_count,
                                             std::string_view filter_json) const {
  return app::get_layer_view_json(*editor_, first_row, row_count, filter_json);
}
std::string TavroEngine::search_layers_json(std::string_view query, std::uint32_t limit) const {
  return app::search_layers_json(*editor_, query, limit);
}
void TavroEngine::select_node_by_id(std::string_view id, bool additive) {
  app::select_node_by_id(*editor_, id, additive);
}
void TavroEngine::select_all() { app::select_all(*editor_); }
void TavroEngine::clear_selection() { app::clear_selection(*editor_); }
std::string TavroEngine::get_selected_node_props_json() const { return app::get_selected_node_props_json(*editor_); }
// index is a signed 32-bit value passed straight through, so any meaning of a negative value is
// decided by the app.
void TavroEngine::reparent_node_by_id(std::string_view node_id, std::string_view new_parent_id, std::int32_t index) {
  app::reparent_node_by_id(*editor_, node_id, new_parent_id, index);
}
void TavroEngine::remove_node(NodeId node) { app::remove_node(*editor_, node); }
void TavroEngine::rename_node(std::string_view id, std::string_view name) { app::rename_node(*editor_, id, name); }
void TavroEngine::set_node_visible(std::string_view id, bool visible) { app::set_node_visible(*editor_, id, visible); }
void TavroEngine::set_node_locked(std::string_view id, bool locked) { app::set_node_locked(*editor_, id, locked); }
// The colour comes as four floats in r, g, b, a order; the returned NodeId is the numeric handle
// that set_node_position and remove_node take, unlike the string ids of the *_by_id setters.
NodeId TavroEngine::create_rectangle(double x, double y, double width, double height, float r, float g, float b,
                                     float a) {
  return app::create_rectangle(*editor_, x, y, width, height, r, g, b, a);
}
NodeId TavroEngine::create_ellipse(double x, double y, double width, double height, float r, float g, float b,
                                   float a) {
  return app::create_ellipse(*editor_, x, y, width, height, r, g, b, a);
}
void TavroEngine::set_node_position(NodeId node, double x, double y) { app::set_node_position(*editor_, node, x, y); }
void TavroEngine::set_node_position_by_id(std::string_view id, double x, double y) {
  app::set_node_position_by_id(*editor_, id, x, y);
}
void TavroEngine::set_node_size_by_id(std::string_view id, double width, double height) {
  app::set_node_size_by_id(*editor_, id, width, height);
}
void TavroEngine::set_node_rotation_by_id(std::string_view id, double degrees) {
  app::set_node_rotation_by_id(*editor_, id, degrees);
}
void TavroEngine::set_node_opacity_by_id(std::string_view id, float opacity) {
  app::set_node_opacity_by_id(*editor_, id, opacity);
}
void TavroEngine::set_node_fill_by_id(std::string_view id, float r, float g, float b, float a) {
  app::set_node_fill_by_id(*editor_, id, r, g, b, a);
}
void TavroEngine::set_frame_clip_by_id(std::string_view id, bool clip) {
  app::set_frame_clip_by_id(*editor_, id, clip);
}
// From here to paste_clipboard each operation acts on whatever selection the editor currently
// holds; none of them take node ids.
void TavroEngine::delete_selected() { app::delete_selected(*editor_); }
void TavroEngine::duplicate_selected() { app::duplicate_selected(*editor_); }
void TavroEngine::group_selected() { app::group_selected(*editor_); }
void TavroEngine::frame_selection() { app::frame_selection(*editor_); }
void TavroEngine::ungroup_selected() { app::ungroup_selected(*editor_); }
void TavroEngine::align_selected(std::int32_t alignment) { app::align_selected(*editor_, alignment); }
void TavroEngine::bring_selected_to_front() { app::bring_selected_to_front(*editor_); }
void TavroEngine::send_selected_to_back() { app::send_selected_to_back(*editor_); }
void TavroEngine::nudge_selected(double dx, double dy) { app::nudge_selected(*editor_, dx, dy); }
// Returns the serialized bytes for the caller to keep; cut_selection gives back the same kind of
// bytes while also taking the layers out.
std::vector<std::uint8_t> TavroEngine::copy_selection() { return app::copy_selection(*editor_); }
std::vector<std::uint8_t> TavroEngine::cut_selection() { return app::cut_selection(*editor_); }
// An empty optional is forwarded as is, leaving it to the app to fall back on its own stored
// clipboard; when bytes are given, they are passed on unchanged.
void TavroEngine::paste_clipboard(std::optional<std::span<const std::uint8_t>> bytes) {
  app::paste_clipboard(*editor_, bytes);
}
void TavroEngine::set_selected_polygon_sides(std::uint32_t sides) { app::set_selected_polygon_sides(*editor_, sides); }
void TavroEngine::set_selected_star_params(std::uint32_t points, float inner_ratio) {
  app::set_selected_star_params(*editor_, points, inner_ratio);
}
void TavroEngine::set_selected_line_arrows(std::uint32_t start, std::uint32_t end) {
  app::set_selected_line_arrows(*editor_, start, end);
}
void TavroEngine::set_selected_corner_radii(float top_left, float top_right, float bottom_right, float bottom_left) {
  app::set_selected_corner_radii(*editor_, top_left, top_right, bottom_right, bottom_left);
}
void TavroEngine::set_selected_fill_rule(std::uint32_t rule) { app::set_selected_fill_rule(*editor_, rule); }
void TavroEngine::set_selected_stroke(bool enabled, float r, float g, float b, float alpha, float width,
                                      std::uint32_t align, std::uint32_t cap, std::uint32_t join, float miter_limit,
                                      std::string_view dashes, float dash_offset) {
  // StrokeInput is filled by aggregate initialisation, which is positional, so the order of the
  // arguments here must stay the same as the order of its members.
  app::set_selected_stroke(
      *editor_, app::StrokeInput{enabled, r, g, b, alpha, width, align, cap, join, miter_limit, dashes, dash_offset});
}
void TavroEngine::convert_selected_to_vector() { app::convert_selected_to_vector(*editor_); }
void TavroEngine::outline_selected_stroke() { app::outline_selected_stroke(*editor_); }
void TavroEngine::complete_pen_path(bool closed) { app::complete_pen_path(*editor_, closed); }
// operation is a raw number forwarded unchecked; the bool reports whether the app carried out the
// operation.
bool TavroEngine::boolean_selected(std::uint32_t operation) { return app::boolean_selected(*editor_, operation); }
bool TavroEngine::flatten_selected() { return app::flatten_selected(*editor_); }
bool TavroEngine::enter_vector_edit_mode() { return app::enter_vector_edit_mode(*editor_); }
void TavroEngine::exit_vector_edit_mode() { app::exit_vector_edit_mode(*editor_); }
bool TavroEngine::is_vector_editing() const { return app::is_vector_editing(*editor_); }
bool TavroEngine::vector_select_all_vertices() { return app::vector_select_all_vertices(*editor_); }
bool TavroEngine::vector_delete_selected_vertices() { return app::vector_delete_selected_vertices(*editor_); }
bool TavroEngine::vector_nudge_selected_vertices(double dx, double dy) {
  return app::vector_nudge_selected_vertices(*editor_, dx, dy);
}
bool TavroEngine::vector_set_selected_handle_type(std::uint32_t type) {
  return app::vector_set_selected_handle_type(*editor_, type);
}
std::string TavroEngine::get_selected_vector_props_json() { return app::selected_vector_props_json(*editor_); }
namespace {
// An asset id as JSON numbers carry it: a whole number from 1 to 2^53 - 1.
std::uint64_t asset_id_of(double id) {
  // The negated test also rejects NaN, since every comparison with NaN is false; infinity fails
  // the upper bound. For example, 3.5 fails because floor gives 3, 0 fails the lower bound, and
  // 42.0 passes.
  if (!(id >= 1 && id <= 9007199254740991.0) || id != std::floor(id))
    throw EngineError::other("invalid image asset id");
  // The cast runs only after the range and whole-number checks, so the double is known to fit
  // exactly; 42.0 becomes 42.
  return static_cast<std::uint64_t>(id);
}
}  // namespace

// Without a point this calls the overload that takes no position; import_svg_at below goes to the
// same function with an explicit spot.
std::string TavroEngine::import_svg(std::string_view svg_text) { return app::import_svg(*editor_, svg_text); }
std::string TavroEngine::import_svg_at(std::string_view svg_text, double x, double y) {
  // The two doubles are packed into a geometry::Pt in x, y order.
  return app::import_svg(*editor_, svg_text, geometry::Pt{x, y});
}
std::string TavroEngine::export_node_svg(std::string_view id) { return app::export_node_svg(*editor_, id); }
std::string TavroEngine::export_selected_svg() { return app::export_selected_svg(*editor_); }
std::string TavroEngine::import_image_bytes(std::string_view name, std::span<const std::uint8_t> bytes, double x,
                                            double y) {
  return app::import_image_bytes(*editor_, name, bytes, x, y);
}
std::string TavroEngine::get_assets_json() const { return app::assets_json(*editor_); }
// The id is checked by asset_id_of first, so a fractional, zero or out-of-range number throws here
// instead of reaching the asset store.
std::vector<std::uint8_t> TavroEngine::get_asset_bytes(double asset_id) const {
  return app::asset_bytes(*editor_, asset_id_of(asset_id));
}
// The app's count is narrowed to 32 bits for the caller.
std::uint32_t TavroEngine::purge_unused_assets() {
  return static_cast<std::uint32_t>(app::purge_unused_assets(*editor_));
}
std::string TavroEngine::get_missing_image_asset_ids_json() const {
  return app::missing_image_asset_ids_json(*editor_);
}
// Validates the id in the same way as get_asset_bytes; the bool is the app's answer on whether the
// asset was inserted.
bool TavroEngine::insert_remote_image_asset(double asset_id, std::string_view name,
                                            std::span<const std::uint8_t> bytes) {
  return app::insert_remote_image_asset(*editor_, asset_id_of(asset_id), name, bytes);
}
// fill_index chooses which fill of the selection receives the image; the app's integer result is
// handed back as a double.
double TavroEngine::replace_selected_image(std::uint32_t fill_index, std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
  return static_cast<double>(app::replace_selected_image(*editor_, fill_index, name, bytes));
}
void TavroEngine::update_selected_fill_image(std::uint32_t fill_index, std::uint32_t mode, float scale, float offset_x,
                                             float offset_y, float rotation_deg, float crop_u0, float crop_v0,
                                             float crop_u1, float crop_v1, float exposure, float contrast,
                                             float saturation, float brightness, float opacity,
                                             std::uint32_t blend_mode, bool visible) {
  // ImageFillInput is built positionally, with the four crop values grouped as u0, v0, u1, v1 into
  // a nested aggregate, so its member order and the argument order must match.
  app::update_selected_fill_image(*editor_, fill_index,
                                  app::ImageFillInput{mode,
                                                      scale,
                                                      offset_x,
                                                      offset_y,
                                                      rotation_deg,
                                                      {crop_u0, crop_v0, crop_u1, crop_v1},
                                                      exposure,
                                                      contrast,
                                                      saturation,
                                                      brightness,
                                                      opacity,
                                                      blend_mode,
                                                      visible});
}
std::string TavroEngine::get_selected_image_fills_json() const { return app::selected_image_fills_json(*editor_); }
void TavroEngine::register_font_bytes(std::span<const std::uint8_t> bytes, std::uint32_t source,
                                      std::string_view family) {
  // An empty family becomes nullopt rather than an empty name, and any non-empty one is copied
  // into a std::string; an error text returned by the app is turned into an EngineError exception,
  // so failure never returns quietly.
  if (auto error = app::register_font_bytes(*editor_, bytes, source,
                                            family.empty() ? std::nullopt : std::optional<std::string>(family)))
    throw EngineError::other(*error);
}
std::string TavroEngine::get_font_families_json() const { return app::font_families_json(*editor_); }
void TavroEngine::set_selected_text_font_family(std::string_view family) {
  app::set_selected_text_font_family(*editor_, family);
}
void TavroEngine::set_selected_text_font_weight(double weight) { app::set_selected_text_font_weight(*editor_, weight); }
void TavroEngine::set_selected_text_font_style(std::uint32_t style) {
  app::set_selected_text_font_style(*editor_, style);
}
void TavroEngine::set_selected_text_font_size(double size) { app::set_selected_text_font_size(*editor_, size); }
void TavroEngine::set_selected_text_line_height(std::uint32_t mode, double value) {
  app::set_selected_text_line_height(*editor_, mode, value);
}
void TavroEngine::set_selected_text_letter_spacing(std::uint32_t mode, double value) {
  app::set_selected_text_letter_spacing(*editor_, mode, value);
}
void TavroEngine::set_selected_text_paragraph_spacing(double value) {
  app::set_selected_text_paragraph_spacing(*editor_, value);
}
void TavroEngine::set_selected_text_align(std::uint32_t align) { app::set_selected_text_align(*editor_, align); }
void TavroEngine::set_selected_text_vertical_align(std::uint32_t align) {
  app::set_selected_text_vertical_align(*editor_, align);
}
void TavroEngine::set_selected_text_sizing_mode(std::uint32_t mode) {
  app::set_selected_text_sizing_mode(*editor_, mode);
}
void TavroEngine::set_selected_text_decoration(bool underline, bool strikethrough) {
  app::set_selected_text_decoration(*editor_, underline, strikethrough);
}
void TavroEngine::set_selected_text_color(double r, double g, double b, double a) {
  app::set_selected_text_color(*editor_, r, g, b, a);
}
std::string TavroEngine::get_selected_text_props_json() { return app::selected_text_props_json(*editor_); }
bool TavroEngine::is_editing_text() const { return app::is_editing_text(*editor_); }
void TavroEngine::text_insert(std::string_view text) { app::text_insert(*editor_, text); }
void TavroEngine::text_backspace() { app::text_backspace(*editor_); }
void TavroEngine::text_delete_forward() { app::text_delete_forward(*editor_); }
void TavroEngine::text_move_caret(std::int32_t direction, bool extend) {
  app::text_move_caret(*editor_, direction, extend);
}
void TavroEngine::text_move_caret_by(std::int32_t unit, std::int32_t direction, bool extend) {
  // Treats CaretUnit::Text as the highest allowed unit, so values from 0 up to it are cast; for
  // example -1 or Text + 1 make the call return without doing anything.
  if (unit < 0 || unit > static_cast<std::int32_t>(app::CaretUnit::Text)) return;
  // The cast is only reached after the range check, so the app never receives a number outside
  // 0..Text as a CaretUnit.
  app::text_move_caret_by(*editor_, static_cast<app::CaretUnit>(unit), direction, extend);
}
void TavroEngine::text_select_all() { app::text_select_all(*editor_); }
std::string TavroEngine::text_get_selected() const { return app::text_get_selected(*editor_); }
void TavroEngine::text_composition_start() { app::text_composition_start(*editor_); }
void TavroEngine::text_composition_update(std::string_view text) { app::text_composition_update(*editor_, text); }
void TavroEngine::text_composition_end(std::string_view text) { app::text_composition_end(*editor_, text); }
void TavroEngine::text_composition_cancel() { app::text_composition_cancel(*editor_); }
void TavroEngine::exit_text_editing() { app::exit_text_editing(*editor_); }
std::string TavroEngine::get_text_editing_state_json() { return app::text_editing_state_json(*editor_); }
// The label is passed on as given; commit_transaction and cancel_transaction take no arguments and
// so refer to whatever the editor has open at that moment.
void TavroEngine::begin_transaction(std::string_view label) { app::begin_transaction(*editor_, label); }
void TavroEngine::commit_transaction() { app::commit_transaction(*editor_); }
void TavroEngine::cancel_transaction() { app::cancel_transaction(*editor_); }
// Both undo and redo return the app's bool, which lets callers see whether a step was taken.
bool TavroEngine::undo() { return app::undo(*editor_); }
bool TavroEngine::redo() { return app::redo(*editor_); }
bool TavroEngine::can_undo() const { return app::can_undo(*editor_); }
bool TavroEngine::can_redo() const { return app::can_redo(*editor_); }
// The revision number comes from the caller and is forwarded unchanged, in the same way as for
// mark_autosaved.
void TavroEngine::mark_saved(std::uint64_t revision) { app::mark_saved(*editor_, revision); }
void TavroEngine::mark_autosaved(std::uint64_t revision) { app::mark_autosaved(*editor_, revision); }
app::FrameMetrics TavroEngine::get_metrics() const { return app::get_metrics(*editor_); }
std::string TavroEngine::get_layout_diagnostics_json() const { return app::get_layout_diagnostics_json(*editor_); }
std::string TavroEngine::get_design_system_diagnostics_json() const {
  return app::get_design_system_diagnostics_json(*editor_);
}
// The app's result is returned as a double; scenario, count and seed are forwarded without checks.
double TavroEngine::generate_benchmark(std::uint32_t scenario, std::uint32_t count, std::uint32_t seed) {
  return app::generate_benchmark(*editor_, scenario, count, seed);
}
void TavroEngine::step_benchmark(std::uint32_t scenario, std::uint32_t tick) {
  app::step_benchmark(*editor_, scenario, tick);
}
// The only method here that does not use the editor: it takes a count alone and calls the app's
// CPU benchmark directly.
std::string TavroEngine::run_wasm_cpu_benchmark(std::uint32_t count) { return app::run_cpu_benchmark(count); }
// compress is passed through, and the app's answer comes back as a byte vector owned by the
// caller.
std::vector<std::uint8_t> TavroEngine::save_tavro(bool compress) { return app::save_tavro(*editor_, compress); }
void TavroEngine::open_tavro(std::span<const std::uint8_t> bytes) { app::open_tavro(*editor_, bytes); }
std::vector<std::uint8_t> TavroEngine::extract_raw_snapshot() { return app::extract_raw_snapshot(*editor_); }
// create_checkpoint and drain_journal_bytes hand out byte vectors of the same two kinds that
// recover_document takes back as checkpoint and journal.
std::vector<std::uint8_t> TavroEngine::create_checkpoint() { return app::create_checkpoint(*editor_); }
std::vector<std::uint8_t> TavroEngine::drain_journal_bytes() { return app::drain_journal_bytes(*editor_); }
// Both spans are only viewed, not copied, in this file, so they have to stay valid until
// app::recover_document returns.
void TavroEngine::recover_document(std::span<const std::uint8_t> checkpoint, std::span<const std::uint8_t> journal) {
  app::recover_document(*editor_, checkpoint, journal);
}
// Returns the app's 32-bit count without interpreting it.
std::uint32_t TavroEngine::drain_events() { return app::drain_events(*editor_); }

}  // namespace tavro
