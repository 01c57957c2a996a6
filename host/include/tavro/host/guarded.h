// Guarded<T>: a value behind a mutual-exclusion lock that remembers when a
// holder failed while holding it. Such a lock counts as broken from then on:
// every later access is refused, and each caller decides what that means.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavro::host {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn(value) under the lock and answers its result, or nothing when the
  // lock is broken. An exception leaving fn breaks the lock and propagates.
  template <class F>
  auto with(F&& fn) -> std::optional<std::invoke_result_t<F, T&>> {
    std::lock_guard lock(mutex_);
    if (broken_) return std::nullopt;
    struct BreakOnThrow {
      bool& broken;
      int exceptions = std::uncaught_exceptions();
      ~BreakOnThrow() {
        if (std::uncaught_exceptions() > exceptions) broken = true;
      }
    } guard{broken_};
    return std::forward<F>(fn)(value_);
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
  bool broken_ = false;
};

}  // namespace tavro::host
