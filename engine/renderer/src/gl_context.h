// The OpenGL ES 3 context a backend draws with: EGL (surfaceless, with an
// offscreen canvas) natively, a WebGL 2 context on a canvas in the browser.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tavro/renderer/renderer.h"

namespace tavro::render {

class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual std::string backend_name() const = 0;
  virtual bool make_current() = 0;
  // The framebuffer that is the canvas (0 for a WebGL canvas).
  virtual GLuint canvas_framebuffer() const = 0;
  // Resizes the canvas; false when the surface cannot be made.
  virtual bool resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual bool is_lost() const = 0;
  // The framebuffer to read the canvas from (resolved, single-sample).
  virtual GLuint resolve_for_read() = 0;
};

// Throws std::runtime_error with the creation error texts.
std::unique_ptr<GlContext> create_gl_context(const RenderTarget& target, std::uint32_t width, std::uint32_t height);

}  // namespace tavro::render
