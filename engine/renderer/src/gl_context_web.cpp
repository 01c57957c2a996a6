// Browser contexts: a WebGL 2 context on the canvas the UI gave the engine,
// registered with emscripten's GL layer.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>
#include <emscripten/html5.h>

#include <stdexcept>

#include "gl_context.h"

// Creates the context on the canvas (an embind value handle) and returns
// emscripten's handle for it, 0 when the browser offers no WebGL 2. The
// drawing buffer is preserved so that clean frames can be copied out after
// they are drawn. It has an alpha channel: layers copy the canvas into RGBA
// textures, and a multisampled blit needs the same format on both sides
// (every frame keeps the canvas opaque).
// The JavaScript inside EM_JS is not C++: the formatter would break it.
// clang-format off
EM_JS(int, tavro_webgl_create, (int canvas_handle), {
  var canvas = Emval.toValue(canvas_handle);
  if (!canvas || typeof canvas.getContext !== 'function') return 0;
  var attrs = {
    alpha : true,
    depth : false,
    stencil : true,
    antialias : true,
    premultipliedAlpha : true,
    preserveDrawingBuffer : true,
    powerPreference : 'high-performance'
  };
  var ctx = null;
  try {
    ctx = canvas.getContext('webgl2', attrs);
  } catch (e) {
    ctx = null;
  }
  if (!ctx) return 0;
  if (!canvas.tavroLossListener) {
    // Without preventDefault the browser never restores the context.
    canvas.tavroLossListener = function(ev) {
      ev.preventDefault();
      console.warn('tavro: WebGL context lost: ' + (ev.statusMessage || 'unknown reason'));
    };
    canvas.addEventListener('webglcontextlost', canvas.tavroLossListener);
  }
  return GL.registerContext(ctx, {majorVersion : 2, minorVersion : 0, enableExtensionsByDefault : 1, antialias : 1});
});

EM_JS(void, tavro_webgl_set_size, (int canvas_handle, int width, int height), {
  var canvas = Emval.toValue(canvas_handle);
  if (canvas && (canvas.width !== width || canvas.height !== height)) {
    canvas.width = width;
    canvas.height = height;
  }
});
// clang-format on

namespace tavro::render {
namespace {

class WebGlContext final : public GlContext {
 public:
  WebGlContext(int canvas, std::uint32_t width, std::uint32_t height) : canvas_(canvas) {
    context_ = tavro_webgl_create(canvas);
    if (context_ <= 0) throw std::runtime_error(kNoAdapterError);
    if (!make_current()) throw std::runtime_error(std::string(kDeviceRequestError) + "context not current");
    resize(width, height);
  }
  ~WebGlContext() override {
    if (context_ > 0) emscripten_webgl_destroy_context(context_);
  }

  std::string backend_name() const override { return "WebGL 2"; }
  bool make_current() override { return emscripten_webgl_make_context_current(context_) == EMSCRIPTEN_RESULT_SUCCESS; }
  GLuint canvas_framebuffer() const override { return 0; }
  bool is_lost() const override { return emscripten_is_webgl_context_lost(context_); }

  bool resize(std::uint32_t width, std::uint32_t height) override {
    tavro_webgl_set_size(canvas_, static_cast<int>(width), static_cast<int>(height));
    width_ = width;
    height_ = height;
    return true;
  }

  GLuint resolve_for_read() override { return 0; }

 private:
  int canvas_ = 0;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_ = 0;
  std::uint32_t width_ = 1, height_ = 1;
};

}  // namespace

std::unique_ptr<GlContext> create_gl_context(const RenderTarget& target, std::uint32_t width, std::uint32_t height) {
  if (target.canvas == 0) throw std::runtime_error(kNoAdapterError);
  return std::make_unique<WebGlContext>(static_cast<int>(target.canvas), width, height);
}

}  // namespace tavro::render

#endif
