// Large buffers that are filled once: file bytes, node id tables.
//
// Natively, fresh memory reaches a process one 4 KiB page fault at a time,
// and on the virtual machines the engine runs on a fault costs more than
// filling its page. Buffers of many megabytes are therefore asked to be
// backed by 2 MiB pages before they are first written.
#pragma once

#include <cstddef>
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
