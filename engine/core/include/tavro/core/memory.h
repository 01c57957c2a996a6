// Large buffers that are filled once: file bytes, node id tables.
//
// Natively, fresh memory reaches a process one 4 KiB page fault at a time,
// and on the virtual machines the engine runs on a fault costs more than
// filling its page. Buffers of many megabytes are therefore asked to be
// backed by 2 MiB pages before they are first written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tavro {

// Below this, a buffer is left as the allocator gives it.
inline constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;

// Asks for huge pages on the 2 MiB-aligned part of [p, p + bytes) when it is
// at least kLargeBufferBytes long. Only a hint: it changes no contents and
// may be refused; it does nothing where there are no huge pages
// (WebAssembly, other systems).
void advise_huge_pages(void* p, std::size_t bytes);

// Memory for a large table or store. From kLargeBufferBytes on, natively,
// it is mapped on its own, aligned to 2 MiB and advised as above: memory the
// allocator hands out again has usually been faulted in 4 KiB pages already,
// and a table read at random then misses the TLB on most reads. Smaller
// requests, and every request in WebAssembly, go to operator new.
void* allocate_large(std::size_t bytes);
// Frees what allocate_large(bytes) returned.
void free_large(void* p, std::size_t bytes);

// Bytes of allocate_large, owned; not zero-filled (for scratch buffers that
// are written before they are read).
class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(std::size_t bytes) : bytes_(static_cast<std::uint8_t*>(allocate_large(bytes))), size_(bytes) {}
  ~LargeBuffer() { reset(); }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  LargeBuffer(LargeBuffer&& o) noexcept : bytes_(o.bytes_), size_(o.size_) { o.bytes_ = nullptr; }
  LargeBuffer& operator=(LargeBuffer&& o) noexcept {
    if (this != &o) {
      reset();
      bytes_ = o.bytes_;
      size_ = o.size_;
      o.bytes_ = nullptr;
    }
    return *this;
  }

  std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  void reset() {
    if (bytes_ != nullptr) free_large(bytes_, size_);
    bytes_ = nullptr;
    size_ = 0;
  }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// A standard allocator over allocate_large, for containers that may grow
// large.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_large(p, n * sizeof(T)); }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

// v.reserve(n) for a buffer that may be large: new storage is advised
// before the elements move into it.
template <class T>
void reserve_large(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  std::vector<T> room;
  room.reserve(n);
  advise_huge_pages(room.data(), room.capacity() * sizeof(T));
  room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(room);
}

}  // namespace tavro
