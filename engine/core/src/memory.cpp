#include "tavro/core/memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace tavro {

void advise_huge_pages(void* p, std::size_t bytes) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
  if (p == nullptr || bytes < kLargeBufferBytes) return;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* allocate_large(std::size_t bytes) {
  if (bytes < kLargeBufferBytes) return ::operator new(bytes);
  // One huge page more than asked, then the unaligned ends given back.
  void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + bytes + kHugePage - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  advise_huge_pages(reinterpret_cast<void*>(aligned), bytes);
  return reinterpret_cast<void*>(aligned);
}

void free_large(void* p, std::size_t bytes) {
  if (bytes < kLargeBufferBytes) {
    ::operator delete(p);
    return;
  }
  munmap(p, bytes);
}
#else
void* allocate_large(std::size_t bytes) { return ::operator new(bytes); }
void free_large(void* p, std::size_t) { ::operator delete(p); }
#endif

}  // namespace tavro

#if defined(__EMSCRIPTEN__)
// Over-aligned allocation in WebAssembly.
//
// malloc there aligns to 8 bytes, and the records hold 128-bit ids (16-byte
// alignment), so every node list, node chunk and history entry goes through
// aligned new, which the C++ library passes to dlmalloc's memalign: that
// splits a leader and a trailer off an oversized chunk and frees them on
// every call, and took a quarter of the time of creating rectangles. Here the
// pointer is moved up from a plain malloc block to the next boundary instead;
// the 32-bit word before it holds how far (8 to `align` bytes, so it always
// fits below the pointer).
namespace {

void* aligned_allocate(std::size_t bytes, std::size_t align) noexcept {
  if (align < 8) align = 8;
  if (bytes > SIZE_MAX - align) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(bytes + align));
  if (raw == nullptr) return nullptr;
  const std::size_t shift = align - (reinterpret_cast<std::uintptr_t>(raw) & (align - 1));
  unsigned char* p = raw + shift;
  reinterpret_cast<std::uint32_t*>(p)[-1] = static_cast<std::uint32_t>(shift);
  return p;
}

void aligned_release(void* p) noexcept {
  if (p == nullptr) return;
  auto* q = static_cast<unsigned char*>(p);
  std::free(q - reinterpret_cast<std::uint32_t*>(q)[-1]);
}

void* aligned_or_throw(std::size_t bytes, std::size_t align) {
  void* p = aligned_allocate(bytes == 0 ? 1 : bytes, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n, std::align_val_t a) { return aligned_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return aligned_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return aligned_allocate(n == 0 ? 1 : n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return aligned_allocate(n == 0 ? 1 : n, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t) noexcept { aligned_release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { aligned_release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { aligned_release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { aligned_release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { aligned_release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { aligned_release(p); }
#endif
