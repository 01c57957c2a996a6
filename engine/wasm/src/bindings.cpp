// The engine's JavaScript surface: TavroEngine, FrameMetrics and
// worker_package_tavro, bound with embind.
//
// Every TavroEngine method reaches the engine through JsEngine::invoke, which
//  - refuses a call on a freed engine and a re-entrant call (one made while
//    another call on the same engine runs, e.g. from a JS callback), without
//    touching the engine;
//  - turns a C++ exception into a JS Error whose message is the exception's
//    text (this emscripten does not do that by itself).
// JsParam and JsResult map engine.h's C++ types to what embind passes; binding
// one more method of engine.h is one TAVRO_METHOD line at the bottom.
#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavro/api/engine.h"

namespace {

using emscripten::val;
using tavro::TavroEngine;
using tavro::app::FrameMetrics;

constexpr const char* kFreedMessage = "TavroEngine has been freed";
constexpr const char* kBusyMessage = "TavroEngine is in use (re-entrant call refused)";

EM_JS(void, throw_js_error, (const char* message), { throw new Error(UTF8ToString(message)); });

[[noreturn]] void raise_js_error(const char* message) {
  throw_js_error(message);
  __builtin_unreachable();
}

// Runs f() and returns its result; a C++ exception becomes a JS Error. The
// JS exception is thrown after the catch block has ended, so the C++
// exception is fully released first. A JS exception (from a callback) passes
// through untouched.
template <typename F>
auto call_raising_js_errors(F&& f) -> std::invoke_result_t<F> {
  std::string message;
  try {
    return f();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown engine error";
  }
  raise_js_error(message.c_str());
}

// --- Type mapping -------------------------------------------------------------

using Bytes = std::span<const std::uint8_t>;
using ByteVector = std::vector<std::uint8_t>;

// JsParam<T>::type is what embind hands over for a parameter of type T;
// from_js turns it into something T binds to for the duration of the call.
template <typename T>
struct JsParam {
  using type = T;
  static T from_js(T v) { return v; }
};
template <>
struct JsParam<std::string_view> {
  using type = std::string;
  static std::string_view from_js(const std::string& v) { return v; }
};
template <>  // bytes: a Uint8Array (or any array of numbers), copied in
struct JsParam<Bytes> {
  using type = val;
  static ByteVector from_js(const val& v) { return emscripten::convertJSArrayToNumberVector<std::uint8_t>(v); }
};
template <>  // optional bytes: undefined or null for none
struct JsParam<std::optional<Bytes>> {
  using type = val;
  // Owns the copied bytes for the duration of the call.
  struct Held {
    std::optional<ByteVector> bytes;
    operator std::optional<Bytes>() const {  // NOLINT: converts at the call
      return bytes ? std::optional<Bytes>(Bytes(*bytes)) : std::nullopt;
    }
  };
  static Held from_js(const val& v) {
    if (v.isUndefined() || v.isNull()) return {};
    return {emscripten::convertJSArrayToNumberVector<std::uint8_t>(v)};
  }
};

// JsResult<R>::type is what embind returns to JS for an engine result R.
template <typename R>
struct JsResult {
  using type = R;
  static R to_js(R v) { return v; }
};
template <>
struct JsResult<void> {
  using type = void;
};
template <>  // bytes: copied out into a new Uint8Array
struct JsResult<ByteVector> {
  using type = val;
  // The copy is an ArrayBuffer slice of the module's memory, one block move,
  // which measured faster than a typed array's own slice() (a file of a
  // million nodes is 170 MB).
  static val to_js(const ByteVector& bytes) {
    const val heap(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    const auto begin = static_cast<double>(reinterpret_cast<std::uintptr_t>(bytes.data()));
    const val copy = heap["buffer"].call<val>("slice", begin, begin + static_cast<double>(bytes.size()));
    return val::global("Uint8Array").new_(copy);
  }
};

// --- The engine wrapper ------------------------------------------------------

class JsEngine {
 public:
  JsEngine(std::unique_ptr<TavroEngine> engine, val canvas) : engine_(std::move(engine)), canvas_(std::move(canvas)) {}

  // Asynchronous on the JS side: resolves to a new engine drawing on the
  // canvas, or rejects with the renderer's creation error. Without a canvas
  // (null or undefined: Node.js, workers) the engine is headless.
  static val create(val canvas, double width, double height, double device_pixel_ratio) {
    val promise = val::global("Promise");
    try {
      const bool has_canvas = !canvas.isNull() && !canvas.isUndefined();
      // The engine keeps the canvas value so that its handle stays valid for
      // resizing and reinitialisation.
      auto engine = has_canvas ? TavroEngine::create_with_renderer(width, height, device_pixel_ratio,
                                                                   reinterpret_cast<std::uintptr_t>(canvas.as_handle()))
                               : TavroEngine::create(width, height, device_pixel_ratio);
      return promise.call<val>("resolve", val(std::make_unique<JsEngine>(std::move(engine), canvas)));
    } catch (const std::exception& e) {
      return promise.call<val>("reject", val::global("Error").new_(std::string(e.what())));
    }
  }

  // A promise: resolves once the renderer is made again for the same canvas,
  // rejects with the creation error.
  val reinitialize_renderer() {
    refuse_unless_usable();
    Busy busy(busy_);
    val promise = val::global("Promise");
    try {
      engine_->reinitialize_renderer();
      return promise.call<val>("resolve");
    } catch (const std::exception& e) {
      return promise.call<val>("reject", val::global("Error").new_(std::string(e.what())));
    }
  }

  // Runs f(engine) unless the engine is freed or already inside a call.
  template <typename F>
  auto invoke(F&& f) -> std::invoke_result_t<F, TavroEngine&> {
    refuse_unless_usable();
    return call_raising_js_errors([&] {
      Busy busy(busy_);
      return f(*engine_);
    });
  }

  // Releases the engine; this small wrapper stays so that later calls are
  // refused with a clear message instead of reaching freed memory.
  void free() {
    refuse_unless_usable();
    call_raising_js_errors([&] {
      Busy busy(busy_);
      engine_.reset();
    });
  }

  // Calls back into JS while the engine counts as busy (tests the guard).
  void call_while_busy(val callback) {
    invoke([&](TavroEngine&) { callback(); });
  }

 private:
  // Marks the engine busy for a scope. Its destructor also runs when a JS
  // exception from a callback unwinds the call.
  class Busy {
   public:
    explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    bool& flag_;
  };

  void refuse_unless_usable() const {
    if (!engine_) raise_js_error(kFreedMessage);
    if (busy_) raise_js_error(kBusyMessage);
  }

  std::unique_ptr<TavroEngine> engine_;
  val canvas_ = val::undefined();
  bool busy_ = false;
};

// Method<&TavroEngine::name>::call is the bound form of one engine method:
// (JsEngine&, JS arguments...) -> JS result, through JsEngine::invoke.
template <typename R, typename... A>
struct MethodBinder {
  template <auto M>
  static typename JsResult<R>::type call(JsEngine& self, typename JsParam<A>::type... args) {
    return self.invoke([&](TavroEngine& engine) -> typename JsResult<R>::type {
      if constexpr (std::is_void_v<R>) {
        (engine.*M)(JsParam<A>::from_js(args)...);
      } else {
        return JsResult<R>::to_js((engine.*M)(JsParam<A>::from_js(args)...));
      }
    });
  }
};
template <auto M>
struct Method;
template <typename R, typename... A, R (TavroEngine::*M)(A...)>
struct Method<M> {
  static constexpr auto call = &MethodBinder<R, A...>::template call<M>;
};
template <typename R, typename... A, R (TavroEngine::*M)(A...) const>
struct Method<M> {
  static constexpr auto call = &MethodBinder<R, A...>::template call<M>;
};

// paste_clipboard() called without bytes pastes the engine clipboard.
void paste_engine_clipboard(JsEngine& self) {
  self.invoke([](TavroEngine& engine) { engine.paste_clipboard(); });
}

// --- The free function ----------------------------------------------------------

// Wraps a raw document payload in a document file without an engine instance.
ByteVector package_document_payload(Bytes payload, bool compress) {
  return tavro::worker_package_tavro(payload, compress);
}

// For the persistence worker: (payload bytes, compress flag) -> file bytes.
val worker_package_tavro(JsParam<Bytes>::type payload, std::uint32_t compress) {
  return call_raising_js_errors([&] {
    return JsResult<ByteVector>::to_js(package_document_payload(JsParam<Bytes>::from_js(payload), compress != 0));
  });
}

}  // namespace

#define TAVRO_METHOD(name) .function(#name, Method<&TavroEngine::name>::call)
#define TAVRO_FIELD(name) .property(#name, &FrameMetrics::name)

EMSCRIPTEN_BINDINGS(tavro_engine) {
  using namespace emscripten;

  // clang-format off
  class_<JsEngine>("TavroEngine")
      .class_function("create", &JsEngine::create)
      .function("free", &JsEngine::free)
      .function("_call_while_busy", &JsEngine::call_while_busy)
      // Lifetime, rendering and view
      TAVRO_METHOD(dispose)
      TAVRO_METHOD(is_disposed)
      TAVRO_METHOD(backend_name)
      TAVRO_METHOD(resize)
      .function("reinitialize_renderer", &JsEngine::reinitialize_renderer)
      TAVRO_METHOD(render_if_needed)
      TAVRO_METHOD(force_render)
      TAVRO_METHOD(render_clean_region_frame)
      TAVRO_METHOD(render_clean_thumbnail_frame)
      TAVRO_METHOD(set_editor_view_options)
      TAVRO_METHOD(pan)
      TAVRO_METHOD(zoom_at)
      TAVRO_METHOD(set_zoom)
      TAVRO_METHOD(zoom_to_fit)
      TAVRO_METHOD(zoom_to_selection)
      TAVRO_METHOD(zoom_to_100)
      TAVRO_METHOD(reset_camera)
      TAVRO_METHOD(on_wheel)
      // input and tools
      TAVRO_METHOD(on_pointer_down)
      TAVRO_METHOD(on_pointer_move)
      TAVRO_METHOD(on_pointer_up)
      TAVRO_METHOD(on_double_click)
      TAVRO_METHOD(cancel_interaction)
      TAVRO_METHOD(is_dragging)
      TAVRO_METHOD(tick_edge_pan)
      TAVRO_METHOD(set_tool)
      TAVRO_METHOD(get_tool)
      TAVRO_METHOD(hit_test_instance_layer_name)
      TAVRO_METHOD(get_selection_measurements_json)
      // Document, pages and guides
      TAVRO_METHOD(new_document)
      TAVRO_METHOD(clear_document)
      TAVRO_METHOD(rename_document)
      TAVRO_METHOD(mix_id_entropy)
      TAVRO_METHOD(get_document_id)
      TAVRO_METHOD(get_document_name)
      TAVRO_METHOD(get_pages_json)
      TAVRO_METHOD(create_page)
      TAVRO_METHOD(set_active_page)
      TAVRO_METHOD(delete_page)
      TAVRO_METHOD(duplicate_page)
      TAVRO_METHOD(rename_page)
      TAVRO_METHOD(add_custom_guide)
      TAVRO_METHOD(move_custom_guide)
      TAVRO_METHOD(remove_custom_guide)
      TAVRO_METHOD(get_custom_guides_json)
      TAVRO_METHOD(get_frame_titles_json)
      TAVRO_METHOD(get_page_node_bounds_json)
      // Layers, selection and structure
      TAVRO_METHOD(get_layer_range_json)
      TAVRO_METHOD(get_layer_view_json)
      TAVRO_METHOD(search_layers_json)
      TAVRO_METHOD(select_node_by_id)
      TAVRO_METHOD(select_all)
      TAVRO_METHOD(clear_selection)
      TAVRO_METHOD(get_selected_node_props_json)
      TAVRO_METHOD(reparent_node_by_id)
      TAVRO_METHOD(remove_node)
      TAVRO_METHOD(rename_node)
      TAVRO_METHOD(set_node_visible)
      TAVRO_METHOD(set_node_locked)
      TAVRO_METHOD(create_rectangle)
      TAVRO_METHOD(create_ellipse)
      // Geometry and simple properties
      TAVRO_METHOD(set_node_position)
      TAVRO_METHOD(set_node_position_by_id)
      TAVRO_METHOD(set_node_size_by_id)
      TAVRO_METHOD(set_node_rotation_by_id)
      TAVRO_METHOD(set_node_opacity_by_id)
      TAVRO_METHOD(set_node_fill_by_id)
      TAVRO_METHOD(set_frame_clip_by_id)
      // Selection commands and clipboard
      TAVRO_METHOD(delete_selected)
      TAVRO_METHOD(duplicate_selected)
      TAVRO_METHOD(group_selected)
      TAVRO_METHOD(ungroup_selected)
      TAVRO_METHOD(frame_selection)
      TAVRO_METHOD(align_selected)
      TAVRO_METHOD(bring_selected_to_front)
      TAVRO_METHOD(send_selected_to_back)
      TAVRO_METHOD(nudge_selected)
      TAVRO_METHOD(copy_selection)
      TAVRO_METHOD(cut_selection)
      TAVRO_METHOD(paste_clipboard)
      .function("paste_clipboard", &paste_engine_clipboard)
      // SVG
      TAVRO_METHOD(import_svg)
      TAVRO_METHOD(import_svg_at)
      TAVRO_METHOD(export_node_svg)
      TAVRO_METHOD(export_selected_svg)
      // Images
      TAVRO_METHOD(import_image_bytes)
      TAVRO_METHOD(get_assets_json)
      TAVRO_METHOD(get_asset_bytes)
      TAVRO_METHOD(purge_unused_assets)
      TAVRO_METHOD(get_missing_image_asset_ids_json)
      TAVRO_METHOD(insert_remote_image_asset)
      TAVRO_METHOD(replace_selected_image)
      TAVRO_METHOD(update_selected_fill_image)
      TAVRO_METHOD(get_selected_image_fills_json)
      // Text
      TAVRO_METHOD(register_font_bytes)
      TAVRO_METHOD(get_font_families_json)
      TAVRO_METHOD(set_selected_text_font_family)
      TAVRO_METHOD(set_selected_text_font_weight)
      TAVRO_METHOD(set_selected_text_font_style)
      TAVRO_METHOD(set_selected_text_font_size)
      TAVRO_METHOD(set_selected_text_line_height)
      TAVRO_METHOD(set_selected_text_letter_spacing)
      TAVRO_METHOD(set_selected_text_paragraph_spacing)
      TAVRO_METHOD(set_selected_text_align)
      TAVRO_METHOD(set_selected_text_vertical_align)
      TAVRO_METHOD(set_selected_text_sizing_mode)
      TAVRO_METHOD(set_selected_text_decoration)
      TAVRO_METHOD(set_selected_text_color)
      TAVRO_METHOD(get_selected_text_props_json)
      TAVRO_METHOD(set_selected_polygon_sides)
      TAVRO_METHOD(set_selected_star_params)
      TAVRO_METHOD(set_selected_line_arrows)
      TAVRO_METHOD(set_selected_corner_radii)
      TAVRO_METHOD(set_selected_fill_rule)
      TAVRO_METHOD(set_selected_stroke)
      TAVRO_METHOD(convert_selected_to_vector)
      TAVRO_METHOD(outline_selected_stroke)
      TAVRO_METHOD(complete_pen_path)
      TAVRO_METHOD(boolean_selected)
      TAVRO_METHOD(flatten_selected)
      TAVRO_METHOD(enter_vector_edit_mode)
      TAVRO_METHOD(exit_vector_edit_mode)
      TAVRO_METHOD(is_vector_editing)
      TAVRO_METHOD(vector_select_all_vertices)
      TAVRO_METHOD(vector_delete_selected_vertices)
      TAVRO_METHOD(vector_nudge_selected_vertices)
      TAVRO_METHOD(vector_set_selected_handle_type)
      TAVRO_METHOD(get_selected_vector_props_json)
      TAVRO_METHOD(is_editing_text)
      TAVRO_METHOD(text_insert)
      TAVRO_METHOD(text_backspace)
      TAVRO_METHOD(text_delete_forward)
      TAVRO_METHOD(text_move_caret)
      TAVRO_METHOD(text_move_caret_by)
      TAVRO_METHOD(text_select_all)
      TAVRO_METHOD(text_get_selected)
      TAVRO_METHOD(text_composition_start)
      TAVRO_METHOD(text_composition_update)
      TAVRO_METHOD(text_composition_end)
      TAVRO_METHOD(text_composition_cancel)
      TAVRO_METHOD(exit_text_editing)
      TAVRO_METHOD(get_text_editing_state_json)
      // History
      TAVRO_METHOD(begin_transaction)
      TAVRO_METHOD(commit_transaction)
      TAVRO_METHOD(cancel_transaction)
      TAVRO_METHOD(undo)
      TAVRO_METHOD(redo)
      TAVRO_METHOD(can_undo)
      TAVRO_METHOD(can_redo)
      TAVRO_METHOD(mark_saved)
      TAVRO_METHOD(mark_autosaved)
      // Files
      TAVRO_METHOD(save_tavro)
      TAVRO_METHOD(open_tavro)
      TAVRO_METHOD(extract_raw_snapshot)
      TAVRO_METHOD(create_checkpoint)
      TAVRO_METHOD(drain_journal_bytes)
      TAVRO_METHOD(recover_document)
      // Events
      TAVRO_METHOD(drain_events)
      // Diagnostics
      TAVRO_METHOD(get_metrics)
      TAVRO_METHOD(get_layout_diagnostics_json)
      TAVRO_METHOD(get_design_system_diagnostics_json)
      TAVRO_METHOD(generate_benchmark)
      TAVRO_METHOD(step_benchmark)
      TAVRO_METHOD(run_wasm_cpu_benchmark);
  // clang-format on

  // A record the caller frees (free() or delete()); 64-bit counters are
  // BigInts.
  // clang-format off
  class_<FrameMetrics>("FrameMetrics")
      .constructor<>()
      TAVRO_FIELD(camera_x)
      TAVRO_FIELD(camera_y)
      TAVRO_FIELD(camera_zoom)
      TAVRO_FIELD(total_nodes)
      TAVRO_FIELD(total_document_nodes)
      TAVRO_FIELD(visible_nodes)
      TAVRO_FIELD(culled_nodes)
      TAVRO_FIELD(rendered_instances)
      TAVRO_FIELD(draw_calls)
      TAVRO_FIELD(clip_rect_count)
      TAVRO_FIELD(buffer_allocations)
      TAVRO_FIELD(cpu_update_ms)
      TAVRO_FIELD(frame_cpu_ms)
      TAVRO_FIELD(spatial_query_ms)
      TAVRO_FIELD(gpu_time_ms)
      TAVRO_FIELD(gpu_timing_supported)
      TAVRO_FIELD(needs_render)
      TAVRO_FIELD(selected_count)
      TAVRO_FIELD(hovered_id)
      TAVRO_FIELD(page_count)
      TAVRO_FIELD(undo_count)
      TAVRO_FIELD(redo_count)
      TAVRO_FIELD(history_memory_bytes)
      TAVRO_FIELD(history_evictions)
      TAVRO_FIELD(document_revision)
      TAVRO_FIELD(saved_revision)
      TAVRO_FIELD(autosaved_revision)
      TAVRO_FIELD(has_unsaved_changes)
      TAVRO_FIELD(serialize_ms)
      TAVRO_FIELD(deserialize_ms)
      TAVRO_FIELD(raw_file_bytes)
      TAVRO_FIELD(compressed_file_bytes)
      TAVRO_FIELD(wasm_memory_bytes);
  // clang-format on

  function("worker_package_tavro", &worker_package_tavro);
}
