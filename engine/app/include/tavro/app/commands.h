// The editing operations behind TavroEngine's methods, one function each,
// working on an Editor. Methods that can fail throw tavro::EngineError with
// the engine's text and leave the editor as it was. Read-outs are JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/app/editor.h"

namespace tavro::app {

// --- Canvas and view (canvas.cpp, view.cpp) ---
// Creates the renderer: in the browser `canvas` is the canvas element
// handle; natively frames go to an offscreen canvas. Throws the creation
// error text.
void attach_renderer(Editor& ed, std::uintptr_t canvas);
std::string backend_name(const Editor& ed);
void reinitialize_renderer(Editor& ed);
// A frame is due when one was asked for, or when the page shown or its
// content changed since the last frame.
bool frame_due(const Editor& ed);
bool render_if_needed(Editor& ed);
void force_render(Editor& ed);
bool render_clean_region_frame(Editor& ed, double min_x, double min_y, double max_x, double max_y,
                               std::string_view show_ids, std::string_view hide_ids);
bool render_clean_thumbnail_frame(Editor& ed);
bool read_canvas_pixels(Editor& ed, std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height);
void resize(Editor& ed, double width, double height, double dpr);
void set_editor_view_options(Editor& ed, bool show_grid, double grid_spacing, bool snap_to_grid, bool snap_to_objects,
                             bool show_guides);
void pan(Editor& ed, double dx, double dy);
void zoom_at(Editor& ed, double factor, double screen_x, double screen_y);
void set_zoom(Editor& ed, double zoom);
void zoom_to_100(Editor& ed);
void zoom_to_fit(Editor& ed);
void zoom_to_selection(Editor& ed);
void reset_camera(Editor& ed);
void on_wheel(Editor& ed, double dx, double dy, double screen_x, double screen_y, bool zoom_modifier);

// --- Pointer input and tools (interaction.cpp and the tool files) ---
void on_pointer_down(Editor& ed, double x, double y, std::uint32_t button, bool space_held, bool shift, bool alt);
void on_pointer_move(Editor& ed, double x, double y, bool shift, bool alt);
void on_pointer_up(Editor& ed);
void on_double_click(Editor& ed, double x, double y);
bool cancel_interaction(Editor& ed);
bool is_dragging(const Editor& ed);
bool tick_edge_pan(Editor& ed, double x, double y, double seconds, bool shift, bool alt);
void set_tool(Editor& ed, std::uint32_t tool);
std::uint32_t get_tool(const Editor& ed);
std::string hit_test_instance_layer_name(const Editor& ed, double x, double y);
std::string get_selection_measurements_json(const Editor& ed, double sx, double sy);

// --- Document, pages, guides and history (document_commands.cpp) ---
void dispose(Editor& ed);
void new_document(Editor& ed, std::string_view name);
void clear_document(Editor& ed);
void rename_document(Editor& ed, std::string_view name);
// Stirs two random words into the document's id generator, so that engines
// that opened the same file (or made a new document) draw different ids.
void mix_id_entropy(Editor& ed, std::uint32_t a, std::uint32_t b);
std::string get_document_id(const Editor& ed);
std::string get_document_name(const Editor& ed);
std::string create_page(Editor& ed, std::string_view name);
void set_active_page(Editor& ed, std::string_view page_id);
void delete_page(Editor& ed, std::string_view page_id);
std::string duplicate_page(Editor& ed, std::string_view page_id);
void rename_page(Editor& ed, std::string_view page_id, std::string_view name);
std::string add_custom_guide(Editor& ed, std::uint32_t axis, double position);
void move_custom_guide(Editor& ed, std::string_view guide_id, double position);
void remove_custom_guide(Editor& ed, std::string_view guide_id);
void begin_transaction(Editor& ed, std::string_view label);
void commit_transaction(Editor& ed);
void cancel_transaction(Editor& ed);
bool undo(Editor& ed);
bool redo(Editor& ed);
bool can_undo(const Editor& ed);
bool can_redo(const Editor& ed);
void mark_saved(Editor& ed, std::uint64_t revision);
void mark_autosaved(Editor& ed, std::uint64_t revision);
std::uint32_t drain_events(Editor& ed);

// --- Read-outs (readouts.cpp) ---
std::string get_pages_json(const Editor& ed);
std::string get_custom_guides_json(const Editor& ed);
std::string get_frame_titles_json(const Editor& ed);
std::string get_page_node_bounds_json(const Editor& ed);
std::string get_layer_range_json(const Editor& ed, std::uint32_t first_row, std::uint32_t row_count);
std::string get_layer_view_json(const Editor& ed, std::uint32_t first_row, std::uint32_t row_count,
                                std::string_view filter_json);
std::string search_layers_json(const Editor& ed, std::string_view query, std::uint32_t limit);
std::string get_selected_node_props_json(const Editor& ed);

// --- Single nodes (node_commands.cpp) ---
void select_node_by_id(Editor& ed, std::string_view id_text, bool additive);
void select_all(Editor& ed);
void clear_selection(Editor& ed);
void reparent_node_by_id(Editor& ed, std::string_view node_id, std::string_view new_parent_id, std::int32_t index);
void remove_node(Editor& ed, NodeId handle);
void rename_node(Editor& ed, std::string_view id, std::string_view name);
void set_node_visible(Editor& ed, std::string_view id, bool visible);
void set_node_locked(Editor& ed, std::string_view id, bool locked);
NodeId create_rectangle(Editor& ed, double x, double y, double width, double height, float r, float g, float b,
                        float a);
NodeId create_ellipse(Editor& ed, double x, double y, double width, double height, float r, float g, float b, float a);
void set_node_position(Editor& ed, NodeId node, double x, double y);
void set_node_position_by_id(Editor& ed, std::string_view id, double x, double y);
void set_node_size_by_id(Editor& ed, std::string_view id, double width, double height);
void set_node_rotation_by_id(Editor& ed, std::string_view id, double degrees);
void set_node_opacity_by_id(Editor& ed, std::string_view id, float opacity);
void set_node_fill_by_id(Editor& ed, std::string_view id, float r, float g, float b, float a);
void set_frame_clip_by_id(Editor& ed, std::string_view id, bool clip);

// --- The selection (selection_commands.cpp, clipboard_commands.cpp) ---
void delete_selected(Editor& ed);
void duplicate_selected(Editor& ed);
void group_selected(Editor& ed);
void frame_selection(Editor& ed);
void ungroup_selected(Editor& ed);
void align_selected(Editor& ed, std::int32_t alignment);
void bring_selected_to_front(Editor& ed);
void send_selected_to_back(Editor& ed);
void nudge_selected(Editor& ed, double dx, double dy);
std::vector<std::uint8_t> copy_selection(Editor& ed);
std::vector<std::uint8_t> cut_selection(Editor& ed);
void paste_clipboard(Editor& ed, std::optional<std::span<const std::uint8_t>> bytes);

// --- Files (files.cpp) ---
std::vector<std::uint8_t> save_tavro(Editor& ed, bool compress);
std::vector<std::uint8_t> create_checkpoint(Editor& ed);
std::vector<std::uint8_t> extract_raw_snapshot(Editor& ed);
void open_tavro(Editor& ed, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> worker_package_tavro(std::span<const std::uint8_t> payload, bool compress);

// --- Recovery (recovery.cpp) ---
std::vector<std::uint8_t> drain_journal_bytes(Editor& ed);
// Replaces the document with the checkpoint (a document file) and the
// journal records after it. Throws the file error of an unusable
// checkpoint; a journal that cannot be read further ends the replay.
void recover_document(Editor& ed, std::span<const std::uint8_t> checkpoint, std::span<const std::uint8_t> journal);
// Installs `doc` as the editor's document (opened or recovered): a new
// history, journal and camera.
void install_document(Editor& ed, Document doc);

}  // namespace tavro::app
