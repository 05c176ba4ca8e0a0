// Non-owning reference to a callable, for the kernel procedures that the
// transforms receive (no allocation, no copy of the callable). The referenced
// callable must outlive the call that receives the reference.
#pragma once

#include <type_traits>
#include <utility>

template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(std::is_class_v<std::remove_cvref_t<F>> && !std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, Args...>) FunctionRef(F&& f)  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, Args... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
        }) {}
  FunctionRef(R (*f)(Args...))  // NOLINT
      : fn_(f), call_(nullptr) {}

  R operator()(Args... a) const {
    if (call_ == nullptr) return fn_(std::forward<Args>(a)...);
    return call_(obj_, std::forward<Args>(a)...);
  }

 private:
  union {
    void* obj_;
    R (*fn_)(Args...);
  };
  R (*call_)(void*, Args...);
};
