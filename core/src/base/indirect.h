// A value kept on the heap: copies copy the value, moves move the pointer. A variant
// whose one large alternative is held this way stays as small as its other ones.
#pragma once

#include <memory>
#include <utility>

namespace corvane {

// Always holds a value, except after it has been moved from (then only assigning to it
// or destroying it is allowed).
template <class T>
class Indirect {
 public:
  Indirect() : value_(std::make_unique<T>()) {}
  Indirect(const T& value) : value_(std::make_unique<T>(value)) {}        // NOLINT: a value converts
  Indirect(T&& value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: a value converts
  Indirect(const Indirect& other) : value_(std::make_unique<T>(*other)) {}
  Indirect(Indirect&&) noexcept = default;
  Indirect& operator=(const Indirect& other) {
    if (this != &other) value_ = std::make_unique<T>(*other);
    return *this;
  }
  Indirect& operator=(Indirect&&) noexcept = default;
  ~Indirect() = default;

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace corvane
