// Native contexts: EGL on Mesa's surfaceless platform (no display needed),
// drawing into a multisampled offscreen canvas.
#ifndef __EMSCRIPTEN__

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stdexcept>

#include "gl_context.h"

namespace tavro::render {
namespace {

// One EGL display for the process: terminating it would end every other
// renderer's context too, so it stays initialised.
EGLDisplay shared_display(std::string& error) {
  // The display, the failure text and the attempt flag persist across calls, so the platform
  // lookup and eglInitialize run only on the first call. Every later call returns that same
  // outcome, including a failure; it is never retried.
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    // eglGetPlatformDisplayEXT is an extension entry point, so it is looked up at run time. When
    // the driver lacks it, d stays EGL_NO_DISPLAY and the failure branch below is taken.
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay d = EGL_NO_DISPLAY;
    if (get_platform_display) d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
      failure = "no EGL display";
    } else {
      display = d;
    }
  }
  // error gets the stored failure text on every call; it stays empty once a display has been
  // initialised.
  error = failure;
  return display;
}

class EglContext final : public GlContext {
 public:
  // Each failing step throws. Once a context exists it is destroyed before any later throw, so a
  // failed constructor leaves no EGL context behind.
  EglContext(std::uint32_t width, std::uint32_t height) {
    std::string error;
    display_ = shared_display(error);
    // Only the returned handle is checked; the error text filled in by shared_display is not used.
    if (display_ == EGL_NO_DISPLAY) throw std::runtime_error(kNoAdapterError);
    if (!eglBindAPI(EGL_OPENGL_ES_API)) throw std::runtime_error(kNoAdapterError);
    // The config only has to support ES 3 rendering and pbuffers. No surface is ever created from
    // it, because drawing goes to the framebuffer objects made below.
    const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                   EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only one config is asked for; a count below 1 means none matched.
    if (!eglChooseConfig(display_, config_attrs, &config, 1, &count) || count < 1)
      throw std::runtime_error(kNoAdapterError);
    const EGLint context_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attrs);
    if (context_ == EGL_NO_CONTEXT)
      throw std::runtime_error(std::string(kDeviceRequestError) + "eglCreateContext failed (" +
                               std::to_string(eglGetError()) + ")");
    // The GL calls that follow (name generation, resize) need this context to be current.
    if (!make_current()) {
      eglDestroyContext(display_, context_);
      throw std::runtime_error(std::string(kDeviceRequestError) + "eglMakeCurrent failed");
    }
    // Names are generated once here. Every resize only reallocates the storage behind them.
    glGenFramebuffers(1, &canvas_fbo_);
    glGenRenderbuffers(1, &canvas_rb_);
    glGenRenderbuffers(1, &stencil_rb_);
    glGenFramebuffers(1, &resolve_fbo_);
    glGenRenderbuffers(1, &resolve_rb_);
    // The destructor does not run when a constructor throws, so release must be called here to
    // free the GL objects and the context.
    if (!resize(width, height)) {
      release();
      throw std::runtime_error(std::string(kSurfaceCreationError) + "offscreen canvas incomplete");
    }
  }
  ~EglContext() override { release(); }

  std::string backend_name() const override { return "OpenGL ES 3 (EGL)"; }
  // No draw or read surface is bound; all rendering targets the framebuffer objects.
  bool make_current() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  GLuint canvas_framebuffer() const override { return canvas_fbo_; }
  bool is_lost() const override { return eglGetError() == EGL_CONTEXT_LOST; }

  // Reallocates the multisampled colour and depth-stencil canvas and its single-sample resolve
  // target at the new size, with this context current. It returns false if either framebuffer is
  // incomplete, but the new size is stored either way.
  bool resize(std::uint32_t width, std::uint32_t height) override {
    GLint max_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    // Uses up to 4 samples, fewer if the driver allows fewer. For example, GL_MAX_SAMPLES of 8
    // gives 4, and 2 gives 2.
    const GLsizei samples = std::min<GLint>(4, max_samples);
    glBindRenderbuffer(GL_RENDERBUFFER, canvas_rb_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, static_cast<GLsizei>(width),
                                     static_cast<GLsizei>(height));
    glBindFramebuffer(GL_FRAMEBUFFER, canvas_fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, canvas_rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, stencil_rb_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                                     static_cast<GLsizei>(height));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_rb_);
    // The canvas status must be read while canvas_fbo_ is still bound, before the resolve
    // framebuffer replaces it.
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindRenderbuffer(GL_RENDERBUFFER, resolve_rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolve_rb_);
    const bool ok2 = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    width_ = width;
    height_ = height;
    return ok && ok2;
  }

  // glReadPixels cannot read a multisampled framebuffer directly. The canvas is therefore blitted
  // into the single-sample resolve target, and that framebuffer is returned for reading. Equal
  // source and destination rectangles make this a plain resolve.
  GLuint resolve_for_read() override {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_fbo_);
    const auto w = static_cast<GLint>(width_), h = static_cast<GLint>(height_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return resolve_fbo_;
  }

 private:
  // After the first call context_ is EGL_NO_CONTEXT, so a second call, for example from the
  // destructor after a failed resize, returns at once. GL names are deleted only if the context
  // can be made current; the context itself is destroyed either way.
  void release() {
    if (context_ == EGL_NO_CONTEXT) return;
    if (make_current()) {
      glDeleteFramebuffers(1, &canvas_fbo_);
      glDeleteRenderbuffers(1, &canvas_rb_);
      glDeleteRenderbuffers(1, &stencil_rb_);
      glDeleteFramebuffers(1, &resolve_fbo_);
      glDeleteRenderbuffers(1, &resolve_rb_);
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    context_ = EGL_NO_CONTEXT;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint canvas_fbo_ = 0, canvas_rb_ = 0, stencil_rb_ = 0, resolve_fbo_ = 0, resolve_rb_ = 0;
  std::uint32_t width_ = 1, height_ = 1;
};

}  // namespace

// The target is ignored: this context always draws offscreen, wherever the frame ends up.
std::unique_ptr<GlContext> create_gl_context(const RenderTarget& target, std::uint32_t width, std::uint32_t height) {
  (void)target;
  return std::make_unique<EglContext>(width, height);
}

}  // namespace tavro::render

#endif
