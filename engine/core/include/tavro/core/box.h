// Box<T>: an optional value kept on the heap, with value semantics.
//
// Node records carry many optional sub-records (stroke, appearance, layout,
// constraints...) that most nodes never use. Holding each behind one pointer
// keeps an ordinary rectangle small; copying a Box copies the value.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace tavro {

template <class T>
class Box {
 public:
  using value_type = T;
  Box() = default;
  Box(std::nullopt_t) {}                                 // NOLINT
  Box(const T& v) : p_(std::make_unique<T>(v)) {}        // NOLINT
  Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  Box& operator=(const T& v) {
    p_ = std::make_unique<T>(v);
    return *this;
  }
  Box& operator=(T&& v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }
  void reset() { p_.reset(); }
  template <class... A>
  T& emplace(A&&... a) {
    p_ = std::make_unique<T>(std::forward<A>(a)...);
    return *p_;
  }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// A record that is always present but kept on the heap (large variant
// payloads such as TextData inside NodeKind). Never empty.
template <class T>
class Heap {
 public:
  using value_type = T;
  Heap() : p_(std::make_unique<T>()) {}
  Heap(const T& v) : p_(std::make_unique<T>(v)) {}        // NOLINT
  Heap(T&& v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT
  Heap(const Heap& o) : p_(std::make_unique<T>(*o.p_)) {}
  Heap(Heap&& o) noexcept : p_(std::move(o.p_)) {}
  Heap& operator=(const Heap& o) {
    if (this != &o) *this = Heap(o);
    return *this;
  }
  Heap& operator=(Heap&& o) noexcept {
    p_.swap(o.p_);
    return *this;
  }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  friend bool operator==(const Heap& a, const Heap& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace tavro
