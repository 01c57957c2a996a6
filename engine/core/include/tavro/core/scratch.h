// Scratch storage that a function keeps from one call to the next, so that
// its buffers are allocated once:
//   TAVRO_SCRATCH std::vector<std::uint32_t> found;
// Per thread natively. The WebAssembly module runs on one thread and is built
// with bulk memory but without atomics, a combination in which the toolchain
// cannot link thread-local storage: there it is plain static storage.
#pragma once

#if defined(__EMSCRIPTEN__)
#define TAVRO_SCRATCH static
#else
#define TAVRO_SCRATCH thread_local
#endif
