// The renderer: a scene builder and a GPU backend behind one object.
//
// Backend selection keeps room for WebGPU: it is tried first where the
// platform offers it; the one backend built today is OpenGL ES 3.0, which is
// WebGL 2 in the browser and EGL + GLES 3 natively (headless, surfaceless,
// drawing into an offscreen canvas).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavro/renderer/frame.h"
#include "tavro/renderer/scene.h"

namespace tavro::render {

inline constexpr const char* kNoAdapterError = "no compatible GPU adapter found (WebGPU / WebGL2 unsupported)";
inline constexpr const char* kDeviceRequestError = "failed to request GPU device: ";
inline constexpr const char* kSurfaceCreationError = "failed to create GPU surface: ";
inline constexpr const char* kSurfaceLostError = "GPU surface lost or outdated";
inline constexpr const char* kDeviceLostError = "GPU device lost or out of memory";

// Where frames go.
struct RenderTarget {
  // Native: an offscreen canvas of the backing size. In the browser: the
  // canvas element, as an embind value handle (0: none).
  std::uintptr_t canvas = 0;
  bool offscreen = true;
};

// What a GPU backend does with a frame.
class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  virtual std::string name() const = 0;
  virtual bool timing_supported() const = 0;
  // The drawing size in device pixels (at least 1 x 1).
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  // Draws a frame and presents it; returns "" or the frame's error text.
  virtual std::string draw(const FrameData& frame, FrameStats& stats) = 0;
  // The canvas as RGBA8 rows, top row first.
  virtual bool read_pixels(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height) = 0;
  // For tests: the next frame meets a lost device or a lost surface.
  virtual void simulate_loss(bool device) = 0;
};

class Renderer {
 public:
  // Creates the backend for a target; throws std::runtime_error with one of
  // the creation error texts above.
  static std::unique_ptr<Renderer> create(const RenderTarget& target, std::uint32_t width_px, std::uint32_t height_px);
  ~Renderer();

  std::string backend_name() const { return backend_->name(); }
  const RenderTarget& target() const { return target_; }
  void resize(std::uint32_t width_px, std::uint32_t height_px);
  // Builds and draws one frame; "" or the error text.
  std::string render(const SceneInput& input);
  const FrameStats& stats() const { return stats_; }
  const FrameData& last_frame() const { return frame_; }
  bool read_pixels(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height) {
    return backend_->read_pixels(rgba, width, height);
  }
  void simulate_loss(bool device) { backend_->simulate_loss(device); }
  SceneBuilder& scene() { return scene_; }

 private:
  Renderer(const RenderTarget& target, std::unique_ptr<GpuBackend> backend);
  RenderTarget target_;
  std::unique_ptr<GpuBackend> backend_;
  SceneBuilder scene_;
  FrameData frame_;
  FrameStats stats_;
};

// The OpenGL ES 3 backend for a target (throws as Renderer::create).
std::unique_ptr<GpuBackend> create_gles_backend(const RenderTarget& target, std::uint32_t width_px,
                                                std::uint32_t height_px);

}  // namespace tavro::render
