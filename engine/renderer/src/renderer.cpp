#include "tavro/renderer/renderer.h"

#include <chrono>
#include <stdexcept>

namespace tavro::render {

std::unique_ptr<Renderer> Renderer::create(const RenderTarget& target, std::uint32_t width_px,
                                           std::uint32_t height_px) {
  // WebGPU first where the platform has it; no WebGPU backend is built for
  // this toolchain, so OpenGL ES 3 / WebGL 2 it is.
  return std::unique_ptr<Renderer>(new Renderer(target, create_gles_backend(target, width_px, height_px)));
}

Renderer::Renderer(const RenderTarget& target, std::unique_ptr<GpuBackend> backend)
    : target_(target), backend_(std::move(backend)) {}

Renderer::~Renderer() = default;

void Renderer::resize(std::uint32_t width_px, std::uint32_t height_px) { backend_->resize(width_px, height_px); }

std::string Renderer::render(const SceneInput& input) {
  const auto t0 = std::chrono::steady_clock::now();
  scene_.build(input, frame_, stats_);
  stats_.cpu_update_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::string error = backend_->draw(frame_, stats_);
  stats_.frame_cpu_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return error;
}

}  // namespace tavro::render
