// The OpenGL ES 3.0 backend (WebGL 2 in the browser).
//
// Render targets hold premultiplied colour: the programs write straight
// alpha and blending multiplies it in. Layers are offscreen textures of the
// canvas size, composed back by the composite program.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "gl_context.h"
#include "shaders.h"
#include "tavro/renderer/renderer.h"
#include "texture_fit.h"

namespace tavro::render {
namespace {

// Binding points shared by link_program, which ties each program's uniform blocks to them, and by
// the draw paths, which bind buffers to them.
constexpr GLuint kCameraBinding = 0;
constexpr GLuint kClipBinding = 1;
constexpr GLuint kPaintBinding = 2;
constexpr std::size_t kClipGroupBytes = kClipGroupEntries * sizeof(ClipRect);  // 8192

// Smallest power of two not below n. An n of 0 or 1 gives 1, and 5 gives 8.
std::size_t next_pow2(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Returns the shader name. On failure it returns 0 after copying up to 2047 characters of the info
// log into log and deleting the shader.
GLuint compile(GLenum type, const char* src, std::string& log) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Throws with the compile or link log on failure. The shaders are deleted after linking; the
// program object keeps what it needs.
GLuint link_program(const char* vs_src, const char* fs_src) {
  std::string log;
  const GLuint vs = compile(GL_VERTEX_SHADER, vs_src, log);
  if (!vs) throw std::runtime_error(std::string(kDeviceRequestError) + "vertex shader: " + log);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fs_src, log);
  if (!fs) {
    glDeleteShader(vs);
    throw std::runtime_error(std::string(kDeviceRequestError) + "fragment shader: " + log);
  }
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    glDeleteProgram(p);
    throw std::runtime_error(std::string(kDeviceRequestError) + "program: " + buf);
  }
  // A program that does not declare a block gets GL_INVALID_INDEX and is skipped. This is why all
  // three block names can be passed for every program.
  auto bind_block = [&](const char* name, GLuint binding) {
    const GLuint idx = glGetUniformBlockIndex(p, name);
    if (idx != GL_INVALID_INDEX) glUniformBlockBinding(p, idx, binding);
  };
  bind_block("Camera", kCameraBinding);
  bind_block("Clips", kClipBinding);
  bind_block("Paint", kPaintBinding);
  return p;
}

// A growable GPU buffer; every (re)allocation is counted.
struct Buffer {
  GLuint id = 0;
  GLenum target = GL_ARRAY_BUFFER;
  std::size_t capacity = 0;  // bytes

  // Makes room for `bytes`, growing to max(next power of two of the needed
  // element count, twice the old capacity).
  void reserve(std::size_t bytes, std::size_t element, std::uint64_t& allocations) {
    // A buffer that already exists and is large enough is kept as is. A new allocation leaves the
    // contents undefined, so callers upload only after reserving.
    if (bytes <= capacity && id != 0) return;
    const std::size_t needed = (bytes + element - 1) / element;
    // Example: capacity 0, 100 bytes, 16-byte elements gives needed 7 and 8 elements, so 128
    // bytes. Later, 200 bytes gives needed 13 and next_pow2 16; twice the old capacity is 256/16 =
    // 16, so the buffer becomes 16 elements, 256 bytes.
    const std::size_t elements = std::max(next_pow2(std::max<std::size_t>(needed, 1)), 2 * capacity / element);
    capacity = elements * element;
    if (id == 0) glGenBuffers(1, &id);
    glBindBuffer(target, id);
    glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_DRAW);
    ++allocations;
  }
  // Writes from offset 0, so the caller must have reserved at least `bytes`. Binding an
  // element-array target also changes the index buffer of whichever vertex array is bound.
  void upload(const void* data, std::size_t bytes) {
    if (bytes == 0) return;
    glBindBuffer(target, id);
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
  }
};

// A render target: a colour texture attached to its own framebuffer. A size of 0 means nothing is
// allocated.
struct Texture {
  GLuint tex = 0;
  GLuint fbo = 0;
  GLuint stencil = 0;  // layers only: a stencil buffer for outline fills
  std::uint32_t width = 0, height = 0;
};

class GlesBackend final : public GpuBackend {
 public:
  // Sizes below 1 are raised to 1 before the context is created. Program linking runs after that
  // and may throw.
  GlesBackend(const RenderTarget& target, std::uint32_t width, std::uint32_t height)
      : context_(create_gl_context(target, std::max(1u, width), std::max(1u, height))) {
    width_ = std::max(1u, width);
    height_ = std::max(1u, height);
    shape_program_ = link_program(shaders::kShapeVertex, shaders::kShapeFragment);
    vector_program_ = link_program(shaders::kVectorVertex, shaders::kVectorFragment);
    paint_program_ = link_program(shaders::kPaintVertex, shaders::kPaintFragment);
    composite_program_ = link_program(shaders::kCompositeVertex, shaders::kCompositeFragment);
    // Sampler uniforms are tied to texture units once here. The atlas and paint images use unit 0;
    // the composite source, backdrop and mask use units 0, 1 and 2. These match the
    // glActiveTexture calls in draw_shapes, draw_paint and compose.
    glUseProgram(shape_program_);
    glUniform1i(glGetUniformLocation(shape_program_, "u_atlas"), 0);
    glUseProgram(paint_program_);
    glUniform1i(glGetUniformLocation(paint_program_, "u_image"), 0);
    glUseProgram(composite_program_);
    glUniform1i(glGetUniformLocation(composite_program_, "u_src"), 0);
    glUniform1i(glGetUniformLocation(composite_program_, "u_dst"), 1);
    glUniform1i(glGetUniformLocation(composite_program_, "u_mask"), 2);
    u_rect_ = glGetUniformLocation(composite_program_, "u_rect");
    u_src_rect_ = glGetUniformLocation(composite_program_, "u_src_rect");
    u_dst_rect_ = glGetUniformLocation(composite_program_, "u_dst_rect");
    u_mask_rect_ = glGetUniformLocation(composite_program_, "u_mask_rect");

    GLint align = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    GLint max_texture = 2048;  // what every WebGL 2 context offers
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    max_texture_ = static_cast<std::uint32_t>(std::max<GLint>(max_texture, 1));
    // Each paint record is padded to the uniform-buffer offset alignment so that glBindBufferRange
    // can start at any record. For example, a 200-byte record with an alignment of 256 or of 64
    // gives a stride of 256.
    paint_stride_ = (sizeof(PaintUniforms) + static_cast<std::size_t>(align) - 1) / align * align;

    // The unit quad and its indices.
    static const float kQuad[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // quad_ib_ is only named here. bind_quad fills it while a vertex array is bound, so that array
    // records it as its index buffer.
    glGenBuffers(1, &quad_vb_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_vb_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glGenBuffers(1, &quad_ib_);

    camera_.target = GL_UNIFORM_BUFFER;
    clips_.target = GL_UNIFORM_BUFFER;
    paints_.target = GL_UNIFORM_BUFFER;
    vector_ib_.target = GL_ELEMENT_ARRAY_BUFFER;
    // The camera buffer holds exactly one record, the clip buffer starts with room for four
    // groups, and the instance buffer for 1024 shapes.
    camera_.reserve(sizeof(CameraUniforms), sizeof(CameraUniforms), allocations_);
    clips_.reserve(4 * kClipGroupBytes, kClipGroupBytes, allocations_);  // 32768 bytes at start
    instances_.reserve(1024 * sizeof(ShapeInstance), sizeof(ShapeInstance), allocations_);

    // shape_vao_ and quad_vao_ both get the unit quad at attribute 0 and the quad indices. Only
    // shape_vao_ later receives the per-instance attributes (in draw_shapes). vector_vao_ is laid
    // out in upload.
    glGenVertexArrays(1, &shape_vao_);
    glBindVertexArray(shape_vao_);
    bind_quad();
    glGenVertexArrays(1, &quad_vao_);
    glBindVertexArray(quad_vao_);
    bind_quad();
    glGenVertexArrays(1, &vector_vao_);
    glBindVertexArray(0);

    // The glyph atlas (one 8-bit channel) and the 1 x 1 white image fallback.
    glGenTextures(1, &atlas_);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    // Rows of a one-byte-per-texel texture need not be 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1024, 1024, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    set_sampling(GL_LINEAR);
    glGenTextures(1, &fallback_);
    glBindTexture(GL_TEXTURE_2D, fallback_);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    set_sampling(GL_NEAREST);
    // Only an out-of-memory error makes construction fail here.
    if (glGetError() == GL_OUT_OF_MEMORY) throw std::runtime_error(std::string(kDeviceRequestError) + "out of memory");
  }

  // If the context cannot be made current, no GL object is deleted; the context itself still goes
  // with context_.
  ~GlesBackend() override {
    if (!context_->make_current()) return;
    for (GLuint p : {shape_program_, vector_program_, paint_program_, composite_program_}) glDeleteProgram(p);
    for (Buffer* b : {&camera_, &clips_, &instances_, &vector_vb_, &vector_ib_, &paints_})
      if (b->id) glDeleteBuffers(1, &b->id);
    glDeleteBuffers(1, &quad_vb_);
    glDeleteBuffers(1, &quad_ib_);
    for (GLuint v : {shape_vao_, quad_vao_, vector_vao_}) glDeleteVertexArrays(1, &v);
    glDeleteTextures(1, &atlas_);
    glDeleteTextures(1, &fallback_);
    for (auto& kept : images_) glDeleteTextures(1, &kept.second.tex);
    images_.clear();
    if (pass_ubo_) glDeleteBuffers(1, &pass_ubo_);
    for (Texture& t : pool_) release_texture(t);
    for (auto& kept : kept_) release_texture(kept.second);
    release_texture(backdrop_);
    release_texture(blur_a_);
    release_texture(blur_b_);
  }

  std::string name() const override { return context_->backend_name(); }
  bool timing_supported() const override { return false; }

  // Sizes are clamped to 1, as in the constructor, and an unchanged size does nothing. A failed
  // context resize is not reported here: it sets surface_failed_, and the next draw retries.
  // Pooled layers and the backdrop are freed because they have the old size.
  void resize(std::uint32_t width, std::uint32_t height) override {
    width = std::max(1u, width);
    height = std::max(1u, height);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    if (!context_->make_current() || !context_->resize(width_, height_)) surface_failed_ = true;
    // Layer targets follow the canvas size.
    for (Texture& t : pool_) release_texture(t);
    pool_.clear();
    release_texture(backdrop_);
  }

  // Device loss stays set for the rest of the backend's life. Simulated surface loss is flagged so
  // that draw reports it without attempting the reconfigure.
  void simulate_loss(bool device) override {
    if (device) {
      device_lost_ = true;
    } else {
      surface_failed_ = true;
      simulated_surface_ = true;
    }
  }

  // For tests: a lower texture size limit, as a smaller GPU would have.
  void cap_texture_size(std::uint32_t max_side) { max_texture_ = std::min(max_texture_, std::max(max_side, 1u)); }

  // Returns an empty string on success, otherwise an error text. The steps run in order: loss
  // checks, surface retry, upload of all frame data, clear, then each command in order. Layers
  // still open at the end are popped so that their contents reach the canvas.
  std::string draw(const FrameData& f, FrameStats& stats) override {
    stats.gpu_timing_supported = false;
    stats.gpu_time_ms = std::numeric_limits<double>::quiet_NaN();
    if (device_lost_ || context_->is_lost()) return kDeviceLostError;
    if (!context_->make_current()) return kDeviceLostError;
    if (surface_failed_) {
      // Reconfigured once; a surface that stays unusable is reported.
      if (simulated_surface_) return kSurfaceLostError;
      if (!context_->resize(width_, height_)) return kSurfaceLostError;
      // A successful reconfigure clears the flag, so later frames skip this step.
      surface_failed_ = false;
    }
    upload(f, stats);
    const GLuint canvas = context_->canvas_framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, canvas);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
    glClearStencil(0);
    glStencilMask(0xFF);
    // Clearing the stencil along with the colour ensures that no winding count from an earlier
    // frame survives. The glStencilMask of 0xFF just before it lets the clear reach all bits.
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    // The alpha channel uses ONE, ONE_MINUS_SRC_ALPHA, so coverage accumulates. For example,
    // source alpha 0.5 over destination alpha 0.5 gives 0.5 + 0.5 × 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The camera block is bound once per frame and stays at its binding for every command.
    glBindBufferBase(GL_UNIFORM_BUFFER, kCameraBinding, camera_.id);

    stack_.clear();
    for (const DrawCommand& c : f.commands) {
      switch (c.kind) {
        case DrawKind::Shapes: draw_shapes(c); break;
        case DrawKind::Vectors: draw_vectors(c); break;
        case DrawKind::Paint: draw_paint(c); break;
        case DrawKind::StencilMask: stencil_mask(c); break;
        case DrawKind::StencilCover: stencil_cover(c); break;
        case DrawKind::StencilPaint: stencil_paint(c); break;
        case DrawKind::BackdropBlur: backdrop_blur(f, c); break;
        case DrawKind::PushLayer: push_layer(f, c.first); break;
        case DrawKind::PopLayer: pop_layer(f); break;
      }
    }
    while (!stack_.empty()) pop_layer(f);
    // Masks that no layer consumed go back to the pool, so kept_ starts empty on the next frame.
    for (auto& [rec, tex] : kept_) pool_.push_back(tex);
    kept_.clear();
    glBindVertexArray(0);
    glFlush();
    const GLenum err = glGetError();
    // Only one pending error is read, and out of memory is reported as device loss.
    if (err == GL_OUT_OF_MEMORY) return kDeviceLostError;
#ifdef GL_CONTEXT_LOST
    if (err == GL_CONTEXT_LOST) return kDeviceLostError;
#endif
    if (context_->is_lost()) return kDeviceLostError;
    return {};
  }

  // Reads from the framebuffer that resolve_for_read returns, which is 0 for the browser canvas.
  // Returns false on device loss or on any GL error after the read.
  bool read_pixels(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height) override {
    if (device_lost_ || !context_->make_current()) return false;
    const GLuint fbo = context_->resolve_for_read();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    width = width_;
    height = height_;
    rgba.resize(std::size_t{width} * height * 4);
    // With pack alignment 1, rows are packed tightly at width × 4 bytes, matching the size of
    // rgba.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    // GL rows run bottom up.
    const std::size_t row = std::size_t{width} * 4;
    std::vector<std::uint8_t> tmp(row);
    // Row y is swapped with row height − 1 − y. For a height of 5 this swaps rows 0 and 4, then 1
    // and 3, and the middle row 2 stays in place.
    for (std::uint32_t y = 0; y < height / 2; ++y) {
      std::uint8_t* a = rgba.data() + y * row;
      std::uint8_t* b = rgba.data() + (height - 1 - y) * row;
      std::memcpy(tmp.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, tmp.data(), row);
    }
    // The resolve changed the framebuffer bindings, so the canvas is bound again for later
    // drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, context_->canvas_framebuffer());
    return glGetError() == GL_NO_ERROR;
  }

 private:
  // Must be called with the target vertex array bound, which records the attribute 0 layout (two
  // floats, 8-byte stride) and the element buffer. The same six indices are uploaded again on each
  // call.
  void bind_quad() {
    glBindBuffer(GL_ARRAY_BUFFER, quad_vb_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    static const std::uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_ib_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kQuadIndices, kQuadIndices, GL_STATIC_DRAW);
  }

  // Acts on the texture currently bound to GL_TEXTURE_2D.
  static void set_sampling(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  void upload(const FrameData& f, FrameStats& stats) {
    std::uint64_t& allocs = allocations_;
    // Element-buffer bindings belong to the bound vertex array: none while
    // buffers are (re)allocated.
    glBindVertexArray(0);
    // The camera buffer was sized for exactly one CameraUniforms in the constructor.
    camera_.upload(&f.camera, sizeof f.camera);
    // At least one group is kept, so bind_clip_group(0) always has a valid range in the buffer.
    const std::size_t groups = std::max<std::uint32_t>(1, f.clip_groups());
    if (groups * kClipGroupBytes > clips_.capacity) {
      // Room for the next power of two of groups.
      clips_.capacity = 0;
      clips_.reserve(next_pow2(groups) * kClipGroupBytes, kClipGroupBytes, allocs);
    }
    clips_.upload(f.clips.data(), f.clips.size() * sizeof(ClipRect));
    // With no instances, reserve returns at once (the buffer already exists) and upload does
    // nothing.
    instances_.reserve(f.instances.size() * sizeof(ShapeInstance), sizeof(ShapeInstance), allocs);
    instances_.upload(f.instances.data(), f.instances.size() * sizeof(ShapeInstance));
    // The vector buffers and vector_vao_'s layout change only in frames that have vertices.
    // Indices are 4 bytes each, matching GL_UNSIGNED_INT in draw_vectors.
    if (!f.vertices.empty()) {
      vector_vb_.reserve(f.vertices.size() * sizeof(VectorVertex), sizeof(VectorVertex), allocs);
      vector_vb_.upload(f.vertices.data(), f.vertices.size() * sizeof(VectorVertex));
      vector_ib_.reserve(f.indices.size() * 4, 4, allocs);
      // vector_ib_.upload binds the element buffer, so vector_vao_ must be bound first to record
      // that buffer as its index buffer.
      glBindVertexArray(vector_vao_);
      vector_ib_.upload(f.indices.data(), f.indices.size() * 4);
      glBindBuffer(GL_ARRAY_BUFFER, vector_vb_.id);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), nullptr);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(VectorVertex),
                            reinterpret_cast<const void*>(offsetof(VectorVertex, color)));
      glEnableVertexAttribArray(2);
      // clip_idx is fed as an integer, without conversion to float.
      glVertexAttribIPointer(2, 1, GL_INT, sizeof(VectorVertex),
                             reinterpret_cast<const void*>(offsetof(VectorVertex, clip_idx)));
      glBindVertexArray(0);
    }
    upload_images(f);
    if (!f.paints.empty()) {
      // Each record goes at its stride offset, with the padding between records zeroed.
      paint_staging_.assign(f.paints.size() * paint_stride_, 0);
      for (std::size_t i = 0; i < f.paints.size(); ++i) {
        std::uint8_t* at = paint_staging_.data() + i * paint_stride_;
        std::memcpy(at, &f.paints[i], sizeof(PaintUniforms));
        // The per-record lookup runs only while some texture is downscaled.
        if (downscaled_images_ > 0) fit_image_paint(at, i);
      }
      paints_.reserve(paint_staging_.size(), paint_stride_, allocs);
      paints_.upload(paint_staging_.data(), paint_staging_.size());
    }
    stats.buffer_allocations = allocs;
    upload_atlas(f.atlas);
  }

  // The frame's images not on the GPU yet become textures, kept while later
  // frames still show them; textures no frame has shown for a while go. An
  // image with a side over the GPU's limit is uploaded downscaled to fit.
  void upload_images(const FrameData& f) {
    // The pointer to the frame's per-paint image ids is used by paint_texture and fit_image_paint
    // during this draw only, and is valid only as long as f is.
    paint_images_ = &f.paint_images;
    ++image_frame_;
    for (const auto& [id, pixels] : f.images) {
      // operator[] creates an entry for a new id. last_frame is refreshed for every image in the
      // frame, including ones already uploaded.
      ImageTexture& t = images_[id];
      t.last_frame = image_frame_;
      if (t.tex) continue;
      const TextureSize size = fitted_texture_size(pixels->width, pixels->height, max_texture_);
      const std::uint8_t* texels = pixels->rgba.data();
      std::vector<std::uint8_t> fitted;
      if (size.width != pixels->width || size.height != pixels->height) {
        downscale_rgba(texels, pixels->width, pixels->height, size, fitted);
        texels = fitted.data();
        // The paints keep sampling as if the texture had the image's size.
        t.scale = static_cast<float>(std::max(pixels->width, pixels->height)) /
                  static_cast<float>(std::max(size.width, size.height));
        t.aspect = static_cast<float>(static_cast<double>(size.width) * pixels->height /
                                      (static_cast<double>(size.height) * pixels->width));
        ++downscaled_images_;
      }
      glGenTextures(1, &t.tex);
      glBindTexture(GL_TEXTURE_2D, t.tex);
      // RGBA8 rows are always multiples of 4 bytes.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, texels);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    constexpr std::uint64_t kUnusedFrames = 600;
    for (auto it = images_.begin(); it != images_.end();) {
      // A texture is deleted once more than 600 frames have passed since it was last shown. For
      // example, last_frame 10 goes when image_frame_ reaches 611.
      if (image_frame_ - it->second.last_frame > kUnusedFrames) {
        // Keeps downscaled_images_ equal to the number of entries whose scale is not 1. When it
        // reaches 0, upload skips fit_image_paint.
        if (it->second.scale != 1) --downscaled_images_;
        glDeleteTextures(1, &it->second.tex);
        it = images_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The paint shader measures an image by its texture: tiles take the
  // texture's size in pixels, fill and fit compare its aspect with the
  // box's. For a downscaled texture the staged paint record `at` (paint
  // `paint`) is adjusted so that both come out as for the image itself:
  // the tile scale grows by the reduction, the box aspect follows the
  // texture's rounding. (Tiles of a texture whose sides were rounded
  // unequally keep that sub-texel difference on the shorter side.)
  void fit_image_paint(std::uint8_t* at, std::size_t paint) const {
    // A paint with no image (id 0), or whose texture is full size or not loaded, keeps its record
    // unchanged.
    if (paint >= paint_images_->size() || (*paint_images_)[paint] == 0) return;
    const auto it = images_.find((*paint_images_)[paint]);
    if (it == images_.end() || it->second.scale == 1) return;
    PaintUniforms u;
    std::memcpy(&u, at, sizeof u);
    if (u.mode != static_cast<std::int32_t>(PaintMode::Image)) return;
    if (u.sub_kind == 3) u.img_scale_rot[0] *= it->second.scale;
    else u.img_scale_rot[3] *= it->second.aspect;
    std::memcpy(at, &u, sizeof u);
  }

  GLuint paint_texture(std::uint32_t paint) const {
    // A paint without an image, or whose texture is not loaded, samples the 1 × 1 white fallback.
    if (!paint_images_ || paint >= paint_images_->size() || (*paint_images_)[paint] == 0) return fallback_;
    const auto it = images_.find((*paint_images_)[paint]);
    return it == images_.end() ? fallback_ : it->second.tex;
  }

  // The atlas rows that changed (all of it into a new texture).
  void upload_atlas(GlyphAtlas* atlas) {
    if (!atlas) return;
    // Dirty rows form the half-open range [first, end). The first upload sends the whole atlas
    // instead, because the texture's storage starts undefined.
    std::uint32_t first = atlas->dirty_first_row(), end = atlas->dirty_end_row();
    if (!atlas_complete_) {
      first = 0;
      end = GlyphAtlas::kSize;
      atlas_complete_ = true;
    }
    if (end > first) {
      glBindTexture(GL_TEXTURE_2D, atlas_);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first), GlyphAtlas::kSize,
                      static_cast<GLsizei>(end - first), GL_RED, GL_UNSIGNED_BYTE,
                      atlas->pixels() + std::size_t{first} * GlyphAtlas::kSize);
    }
    // The atlas is marked uploaded even when no rows changed.
    atlas->mark_uploaded();
  }

  void bind_clip_group(std::uint32_t group) {
    // Group n starts at n × kClipGroupBytes; group 2, for example, starts at byte 16384.
    glBindBufferRange(GL_UNIFORM_BUFFER, kClipBinding, clips_.id, static_cast<GLintptr>(group * kClipGroupBytes),
                      static_cast<GLsizeiptr>(kClipGroupBytes));
  }

  void draw_shapes(const DrawCommand& c) {
    glUseProgram(shape_program_);
    bind_clip_group(c.clip_group);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glBindVertexArray(shape_vao_);
    // No base instance in GLES 3.0: the instance attributes start at the
    // command's first instance.
    glBindBuffer(GL_ARRAY_BUFFER, instances_.id);
    // base moves with each command, so every attribute pointer is set again on every draw.
    const std::size_t base = std::size_t{c.first} * sizeof(ShapeInstance);
    auto at = [&](std::size_t off) { return reinterpret_cast<const void*>(base + off); };
    const GLsizei stride = sizeof(ShapeInstance);
    struct Attr {
      GLuint loc;
      GLint size;
      GLenum type;
      std::size_t offset;
    };
    static const Attr kAttrs[] = {
        {1, 2, GL_FLOAT, offsetof(ShapeInstance, col0)},
        {2, 2, GL_FLOAT, offsetof(ShapeInstance, col1)},
        {3, 2, GL_FLOAT, offsetof(ShapeInstance, translation)},
        {4, 2, GL_FLOAT, offsetof(ShapeInstance, size)},
        {5, 4, GL_FLOAT, offsetof(ShapeInstance, color)},
        {6, 1, GL_UNSIGNED_INT, offsetof(ShapeInstance, shape_type)},
        {7, 1, GL_FLOAT, offsetof(ShapeInstance, param)},
        {8, 1, GL_INT, offsetof(ShapeInstance, clip_idx)},
        {9, 4, GL_FLOAT, offsetof(ShapeInstance, uv_rect)},
    };
    for (const Attr& a : kAttrs) {
      glEnableVertexAttribArray(a.loc);
      if (a.type == GL_FLOAT) glVertexAttribPointer(a.loc, a.size, a.type, GL_FALSE, stride, at(a.offset));
      else glVertexAttribIPointer(a.loc, a.size, a.type, stride, at(a.offset));
      glVertexAttribDivisor(a.loc, 1);
    }
    // Draws six quad indices for each of the count instances.
    glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, static_cast<GLsizei>(c.count));
  }

  void draw_vectors(const DrawCommand& c) {
    glUseProgram(vector_program_);
    bind_clip_group(c.clip_group);
    glBindVertexArray(vector_vao_);
    // c.first counts indices, and each index is 4 bytes.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t{c.first} * 4));
  }

  // Winding counts of an outline's fan triangles: non-zero adds front
  // faces and subtracts back faces, even-odd flips the bits.
  void stencil_mask(const DrawCommand& c) {
    glEnable(GL_STENCIL_TEST);
    // Only the stencil is written during the mask pass.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Rule 1 inverts on each cover, so a pixel covered twice ends at 0. Rule 2 sets 1 wherever a
    // triangle lands, however often. Otherwise a front and a back triangle over the same pixel
    // give +1 − 1 = 0.
    if (c.fill_rule == 1) {
      glStencilFunc(GL_ALWAYS, 0, 0xFF);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else if (c.fill_rule == 2) {
      glStencilFunc(GL_ALWAYS, 1, 0xFF);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
      glStencilFunc(GL_ALWAYS, 0, 0xFF);
      glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
      glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    }
    draw_vectors(c);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Saved so that clear_stencil_mask can redraw the same triangles after the cover.
    last_mask_ = c;
  }

  // Paints where the count says inside.
  void stencil_cover(const DrawCommand& c) {
    // A pixel passes only where the mask left a non-zero count.
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_vectors(c);
    clear_stencil_mask();
  }

  void stencil_paint(const DrawCommand& c) {
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_paint(c);
    clear_stencil_mask();
  }

  // Clears the count by drawing the mask's triangles again: the cover may
  // discard transparent fragments, which would leave their count behind for
  // the next outline.
  void clear_stencil_mask() {
    // ALWAYS with ZERO on every outcome resets every pixel the mask touched. The test is then
    // disabled, and the next stencil_mask enables it again.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    draw_vectors(last_mask_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
  }

  void draw_paint(const DrawCommand& c) {
    glUseProgram(paint_program_);
    bind_clip_group(c.clip_group);
    // The record at index c.first is bound at its stride offset; paint_texture looks up the same
    // index.
    glBindBufferRange(GL_UNIFORM_BUFFER, kPaintBinding, paints_.id, static_cast<GLintptr>(c.first * paint_stride_),
                      static_cast<GLsizeiptr>(sizeof(PaintUniforms)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, paint_texture(c.first));
    glBindVertexArray(quad_vao_);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  }

  // ---------------------------------------------------------------- layers

  void release_texture(Texture& t) {
    if (t.stencil) glDeleteRenderbuffers(1, &t.stencil);
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.tex) glDeleteTextures(1, &t.tex);
    // Resetting t zeroes its size as well, so the next make_texture reallocates.
    t = {};
  }

  // Existing storage is reused when the size and the presence of stencil match; otherwise it is
  // reallocated and counted. t.fbo is left bound as GL_FRAMEBUFFER, so callers bind what they need
  // afterwards.
  void make_texture(Texture& t, std::uint32_t w, std::uint32_t h, bool with_stencil = false) {
    if (t.tex && t.width == w && t.height == h && (t.stencil != 0) == with_stencil) return;
    release_texture(t);
    glGenTextures(1, &t.tex);
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    set_sampling(GL_LINEAR);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    if (with_stencil) {
      glGenRenderbuffers(1, &t.stencil);
      glBindRenderbuffer(GL_RENDERBUFFER, t.stencil);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.stencil);
    }
    t.width = w;
    t.height = h;
    ++allocations_;
  }

  Texture acquire_layer() {
    Texture t;
    if (!pool_.empty()) {
      t = pool_.back();
      pool_.pop_back();
    }
    // Layers always get a stencil so that outline fills work inside them. A pooled texture of
    // another size is reallocated.
    make_texture(t, width_, height_, true);
    return t;
  }

  // The innermost open layer, or the canvas when no layer is open.
  GLuint current_target() const { return stack_.empty() ? context_->canvas_framebuffer() : stack_.back().tex.fbo; }

  void push_layer(const FrameData& f, std::uint32_t record) {
    stack_.push_back({record, acquire_layer()});
    glBindFramebuffer(GL_FRAMEBUFFER, stack_.back().tex.fbo);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    glClearColor(0, 0, 0, 0);
    // A blurred layer is only ever read inside its blur region (a shadow
    // of a small node should not clear the whole canvas).
    const std::int32_t blur = record < f.layers.size() ? f.layers[record].blur : -1;
    if (blur >= 0 && static_cast<std::size_t>(blur) < f.blur_work.size()) {
      const PixelRect r = pixel_rect(f, f.blur_work[static_cast<std::size_t>(blur)].region);
      glEnable(GL_SCISSOR_TEST);
      // The scissor is padded by 2 pixels on every side. A region from x0 10 to x1 50 clears from
      // x 8 with width 44. Pixels outside it keep whatever a reused pooled texture held.
      glScissor(std::max(0, r.x0 - 2), std::max(0, r.y0 - 2), r.x1 - r.x0 + 4, r.y1 - r.y0 + 4);
      glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
    } else {
      glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
  }

  // A document rectangle as a pixel rectangle of the target, clamped.
  struct PixelRect {
    int x0, y0, x1, y1;  // GL pixels, y up
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };
  PixelRect pixel_rect(const FrameData& f, const Rect& r) const {
    // For example, with a viewport of 800 × 600 units, width_ 1600 and height_ 1200, zoom 1 and
    // the camera at the origin: x 0 maps to (0 + 400) × 2 = 800, and y 0 maps to 1200 − 300 × 2 =
    // 600, since y is flipped.
    const double sx = width_ / f.viewport_width, sy = height_ / f.viewport_height;
    auto to_px = [&](double x, double y, double& px, double& py) {
      px = ((x - f.camera_x) * f.zoom + f.viewport_width / 2) * sx;
      py = height_ - ((y - f.camera_y) * f.zoom + f.viewport_height / 2) * sy;
    };
    double ax, ay, bx, by;
    to_px(r.min_x, r.min_y, ax, ay);
    to_px(r.max_x, r.max_y, bx, by);
    PixelRect p{};
    // Coordinates are clamped to [0, side], so a rect entirely off screen comes out empty.
    auto clampi = [](double v, double hi) { return static_cast<int>(std::clamp(v, 0.0, hi)); };
    p.x0 = clampi(std::floor(std::min(ax, bx)), width_);
    p.x1 = clampi(std::ceil(std::max(ax, bx)), width_);
    p.y0 = clampi(std::floor(std::min(ay, by)), height_);
    p.y1 = clampi(std::ceil(std::max(ay, by)), height_);
    return p;
  }

  void set_rects(const PixelRect& r, const float* src_rect, const float* mask_rect) {
    // u_rect_ is in clip space and the others are in 0..1 texture space. With a width of 200, x0 =
    // 50 gives 0.25 and −0.5.
    const float x0 = static_cast<float>(r.x0) / width_, x1 = static_cast<float>(r.x1) / width_;
    const float y0 = static_cast<float>(r.y0) / height_, y1 = static_cast<float>(r.y1) / height_;
    glUniform4f(u_rect_, x0 * 2 - 1, y0 * 2 - 1, x1 * 2 - 1, y1 * 2 - 1);
    glUniform4f(u_dst_rect_, x0, y0, x1, y1);
    if (src_rect) glUniform4f(u_src_rect_, src_rect[0], src_rect[1], src_rect[2], src_rect[3]);
    else glUniform4f(u_src_rect_, x0, y0, x1, y1);
    if (mask_rect) glUniform4f(u_mask_rect_, mask_rect[0], mask_rect[1], mask_rect[2], mask_rect[3]);
    else glUniform4f(u_mask_rect_, x0, y0, x1, y1);
  }

  // One composite-program pass into `fbo` over `viewport`.
  void composite_pass(GLuint fbo, int vw, int vh, const PaintUniforms& u) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, vw, vh);
    glUseProgram(composite_program_);
    paints_scratch(u);
    glBindVertexArray(quad_vao_);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  }

  // The composite passes read their record from a small buffer of their own.
  void paints_scratch(const PaintUniforms& u) {
    // Created once, holding a single record. It replaces the paint binding, which draw_paint
    // rebinds to its own range on each call.
    if (!pass_ubo_) {
      glGenBuffers(1, &pass_ubo_);
      glBindBuffer(GL_UNIFORM_BUFFER, pass_ubo_);
      glBufferData(GL_UNIFORM_BUFFER, sizeof(PaintUniforms), nullptr, GL_DYNAMIC_DRAW);
      ++allocations_;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, pass_ubo_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
    glBindBufferBase(GL_UNIFORM_BUFFER, kPaintBinding, pass_ubo_);
  }

  void pop_layer(const FrameData& f) {
    const Open layer = stack_.back();
    stack_.pop_back();
    const LayerRecord& rec = f.layers[layer.record];
    // The layer stays out of the pool until release_mask, and drawing goes back to the parent.
    if (rec.keep) {  // a mask: kept for the layer it cuts out
      kept_.push_back({layer.record, layer.tex});
      glBindFramebuffer(GL_FRAMEBUFFER, current_target());
      return;
    }
    const GLuint parent = current_target();
    // Blending is off, so the composite output replaces the region. The program reads the backdrop
    // copy itself.
    glDisable(GL_BLEND);
    // The default region is the whole target; a blur narrows it to its region.
    PixelRect region{0, 0, static_cast<int>(width_), static_cast<int>(height_)};
    GLuint src_tex = layer.tex.tex;
    float src_rect[4];
    bool has_src_rect = false;
    if (rec.blur >= 0 && static_cast<std::size_t>(rec.blur) < f.blur_work.size()) {
      const BlurWork& b = f.blur_work[static_cast<std::size_t>(rec.blur)];
      region = pixel_rect(f, b.region);
      if (!region.empty()) {
        blur_region(f, b, layer.tex, region);
        src_tex = blur_a_.tex;
        // The blur result fills all of blur_a_, so the source is the whole texture.
        src_rect[0] = 0, src_rect[1] = 0, src_rect[2] = 1, src_rect[3] = 1;
        has_src_rect = true;
      }
    }
    // With an empty region nothing is composed, but the mask is still released and the layer
    // returned to the pool.
    if (!region.empty()) {
      copy_backdrop(parent, region);
      const Texture* mask = kept_mask(rec.mask_layer);
      compose(parent, region, src_tex, has_src_rect ? src_rect : nullptr, mask, rec.invert_mask, rec.blend_mode,
              rec.opacity);
    }
    release_mask(rec.mask_layer);
    glEnable(GL_BLEND);
    pool_.push_back(layer.tex);
    glBindFramebuffer(GL_FRAMEBUFFER, parent);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
  }

  // The backdrop: a copy of the target under the region.
  void copy_backdrop(GLuint target, const PixelRect& region) {
    // A shader cannot sample the framebuffer it writes to, so the region is first copied into the
    // full-size backdrop_.
    make_texture(backdrop_, width_, height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backdrop_.fbo);
    glBlitFramebuffer(region.x0, region.y0, region.x1, region.y1, region.x0, region.y0, region.x1, region.y1,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  // Composes a source (the region of `src`, or all of it when `src_rect`
  // is given) over the copied backdrop into `target`, through a mask.
  void compose(GLuint target, const PixelRect& region, GLuint src, const float* src_rect, const Texture* mask,
               bool invert_mask, std::int32_t blend_mode, float opacity) {
    PaintUniforms u{};
    u.mode = static_cast<std::int32_t>(PaintMode::Composite);
    u.opacity = opacity;
    u.blend_mode = blend_mode;
    // A mask of 1 means a normal mask and 2 an inverted one. With no mask, the white fallback is
    // bound to unit 2.
    u.has_mask = mask ? (invert_mask ? 2 : 1) : 0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, backdrop_.tex);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, mask ? mask->tex : fallback_);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(composite_program_);
    // With no mask rect passed, set_rects uses the destination rect.
    set_rects(region, src_rect, nullptr);
    composite_pass(target, static_cast<int>(width_), static_cast<int>(height_), u);
  }

  const Texture* kept_mask(std::int32_t record) const {
    if (record < 0) return nullptr;
    // Linear search; the first entry with the record wins.
    for (const auto& k : kept_)
      if (k.first == static_cast<std::uint32_t>(record)) return &k.second;
    return nullptr;
  }

  // A mask serves one layer: its texture goes back to the pool after use.
  void release_mask(std::int32_t record) {
    // Removes only the first matching entry; a negative record removes nothing.
    for (std::size_t i = 0; i < kept_.size(); ++i)
      if (record >= 0 && kept_[i].first == static_cast<std::uint32_t>(record)) {
        pool_.push_back(kept_[i].second);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }

  // Background blur: the target under the region, blurred, put back inside
  // the mask.
  void backdrop_blur(const FrameData& f, const DrawCommand& c) {
    if (c.first >= f.blur_work.size()) return;
    const GLuint target = current_target();
    const PixelRect region = pixel_rect(f, f.blur_work[c.first].region);
    // In this command, count carries the mask's layer record rather than a count.
    const auto mask_record = static_cast<std::int32_t>(c.count);
    if (!region.empty()) {
      glDisable(GL_BLEND);
      copy_backdrop(target, region);
      blur_region(f, f.blur_work[c.first], backdrop_, region);
      const float whole[4] = {0, 0, 1, 1};
      // The blend mode is 0, opacity 1 and the mask not inverted.
      compose(target, region, blur_a_.tex, whole, kept_mask(mask_record), false, 0, 1.0f);
      glEnable(GL_BLEND);
      glBindFramebuffer(GL_FRAMEBUFFER, target);
      glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    }
    release_mask(mask_record);
  }

  // Downsamples the region of a layer by 2^s (s from the radius in device
  // pixels), then blurs it horizontally and vertically; the result is in
  // blur_a_.
  void blur_region(const FrameData& f, const BlurWork& b, const Texture& src, const PixelRect& r) {
    const double radius_px = b.radius * f.zoom * std::max(1.0, f.device_pixel_ratio);
    // Example: radius 10, zoom 2, device pixel ratio 1.5 gives 30 px, so s = 2 and the work is a
    // quarter size.
    const int s = radius_px <= 8 ? 0 : radius_px <= 24 ? 1 : radius_px <= 64 ? 2 : radius_px <= 140 ? 3 : 4;
    const int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    // Rounds up and keeps at least 64 per side. A 300-pixel-wide region at s = 2 gives (300 + 3)
    // >> 2 = 75.
    const auto w = static_cast<std::uint32_t>(std::max(64, (rw + (1 << s) - 1) >> s));
    const auto h = static_cast<std::uint32_t>(std::max(64, (rh + (1 << s) - 1) >> s));
    make_texture(blur_a_, w, h);
    make_texture(blur_b_, w, h);
    glUseProgram(composite_program_);
    PaintUniforms u{};
    u.mode = static_cast<std::int32_t>(PaintMode::Blur);
    // Downsample: a blur with no step is a plain (filtered) copy.
    const float region_uv[4] = {static_cast<float>(r.x0) / width_, static_cast<float>(r.y0) / height_,
                                static_cast<float>(r.x1) / width_, static_cast<float>(r.y1) / height_};
    const float whole[4] = {0, 0, 1, 1};
    auto pass = [&](const Texture& from, const Texture& to, const float* from_rect, float dx, float dy) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, from.tex);
      glUniform4f(u_rect_, -1, -1, 1, 1);
      glUniform4f(u_src_rect_, from_rect[0], from_rect[1], from_rect[2], from_rect[3]);
      u.blur_dir[0] = dx;
      u.blur_dir[1] = dy;
      composite_pass(to.fbo, static_cast<int>(to.width), static_cast<int>(to.height), u);
    };
    // Three passes: a downsample into blur_a_, a horizontal blur into blur_b_, then a vertical
    // blur back into blur_a_. Each step is one texel of the downsampled texture.
    pass(src, blur_a_, region_uv, 0, 0);
    pass(blur_a_, blur_b_, whole, 1.0f / static_cast<float>(w), 0);
    pass(blur_b_, blur_a_, whole, 0, 1.0f / static_cast<float>(h));
  }

  // An open layer: its index into f.layers and the texture it draws into.
  struct Open {
    std::uint32_t record;
    Texture tex;
  };

  std::unique_ptr<GlContext> context_;
  std::uint32_t width_ = 1, height_ = 1;
  GLuint shape_program_ = 0, vector_program_ = 0, paint_program_ = 0, composite_program_ = 0;
  GLint u_rect_ = -1, u_src_rect_ = -1, u_dst_rect_ = -1, u_mask_rect_ = -1;
  GLuint quad_vb_ = 0, quad_ib_ = 0;
  GLuint shape_vao_ = 0, quad_vao_ = 0, vector_vao_ = 0;
  GLuint atlas_ = 0, fallback_ = 0, pass_ubo_ = 0;
  // Image textures by asset id, with the last frame that showed each. A
  // downscaled one keeps how much smaller its longer side is than the
  // image's, and its aspect over the image's.
  struct ImageTexture {
    GLuint tex = 0;
    std::uint64_t last_frame = 0;
    float scale = 1;
    float aspect = 1;
  };
  std::unordered_map<std::uint64_t, ImageTexture> images_;
  std::size_t downscaled_images_ = 0;
  std::uint32_t max_texture_ = 2048;  // a side, GL_MAX_TEXTURE_SIZE of the context
  std::uint64_t image_frame_ = 0;
  // Points into the current frame and is valid only during its draw.
  const std::vector<std::uint64_t>* paint_images_ = nullptr;
  Buffer camera_, clips_, instances_, vector_vb_, vector_ib_, paints_;
  std::size_t paint_stride_ = 512;
  std::vector<std::uint8_t> paint_staging_;
  std::uint64_t allocations_ = 0;
  // Layers opened by PushLayer and not yet popped, innermost last.
  std::vector<Open> stack_;
  DrawCommand last_mask_{DrawKind::StencilMask, 0, 0, 0, 0};  // the outline the next cover paints
  // Full-size layer textures for reuse, freed on resize.
  std::vector<Texture> pool_;
  // Mask layers by record, waiting for the layer or blur that uses them; emptied at the end of
  // each frame.
  std::vector<std::pair<std::uint32_t, Texture>> kept_;
  Texture backdrop_, blur_a_, blur_b_;
  bool device_lost_ = false;
  bool atlas_complete_ = false;  // the texture holds the whole atlas
  bool surface_failed_ = false;
  bool simulated_surface_ = false;
};

}  // namespace

void cap_texture_size(GpuBackend& backend, std::uint32_t max_side) {
  // Backends other than GlesBackend are left unchanged.
  if (auto* gles = dynamic_cast<GlesBackend*>(&backend)) gles->cap_texture_size(max_side);
}

std::unique_ptr<GpuBackend> create_gles_backend(const RenderTarget& target, std::uint32_t width_px,
                                                std::uint32_t height_px) {
  // May throw if the context or the programs cannot be created.
  return std::make_unique<GlesBackend>(target, width_px, height_px);
}

}  // namespace tavro::render
