// Result<T, E>: a value or an error, the way every fallible function of the project answers.
//
//   Result<Minutes, BookingError> parse(std::string_view text);
//   KQ_TRY(auto minutes, parse(text));       // returns the error to the caller on failure
//   return Err(BookingError::Empty);          // an error converts into any Result<_, E>
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kq_core {

namespace detail {
// Writes "<what> of a Result that holds <the other case>" to stderr and aborts: reading the wrong
// side of a Result is a programming error, caught in every build. Out of line and cold, so the
// accessors stay a compare and a branch.
[[noreturn, gnu::cold]] void bad_result_access(const char* accessor, bool holds_value) noexcept;
}  // namespace detail

template <class E>
struct Err {
  // A constructor rather than an aggregate: clang before 16 cannot deduce and initialise an
  // aggregate from parentheses, and Err(e) must build with the fuzzing compiler too.
  constexpr explicit Err(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                  !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *std::get_if<0>(&checked(true, "value()")); }
  const T& value() const& { return *std::get_if<0>(&checked(true, "value()")); }
  T&& value() && { return std::move(*std::get_if<0>(&checked(true, "value()"))); }
  E& error() & { return *std::get_if<1>(&checked(false, "error()")); }
  const E& error() const& { return *std::get_if<1>(&checked(false, "error()")); }
  E&& error() && { return std::move(*std::get_if<1>(&checked(false, "error()"))); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, E>& checked(bool want_value, const char* accessor) {
    if (ok() != want_value) [[unlikely]]
      detail::bad_result_access(accessor, ok());
    return v_;
  }
  const std::variant<T, E>& checked(bool want_value, const char* accessor) const {
    if (ok() != want_value) [[unlikely]]
      detail::bad_result_access(accessor, ok());
    return v_;
  }

  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Err<F> err) : error_(std::move(err.error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (!ok()) [[unlikely]]
      detail::bad_result_access("value()", false);
  }
  E& error() & { return checked(), *error_; }
  const E& error() const& { return checked(), *error_; }
  E&& error() && { return checked(), std::move(*error_); }

  bool operator==(const Result&) const = default;

 private:
  void checked() const {
    if (ok()) [[unlikely]]
      detail::bad_result_access("error()", true);
  }

  std::optional<E> error_;
};

inline Result<void, std::monostate> ok_void() {
  return {};
}

}  // namespace kq_core

#define KQ_CORE_CONCAT_INNER(a, b) a##b
#define KQ_CORE_CONCAT(a, b) KQ_CORE_CONCAT_INNER(a, b)

// KQ_TRY(declaration, expression): evaluates a Result; on failure returns its error from the
// enclosing function, else binds the value: KQ_TRY(auto x, f());  KQ_TRY(x, f());
#define KQ_TRY(decl, expr)                                                       \
  auto KQ_CORE_CONCAT(kq_try_, __LINE__) = (expr);                               \
  if (!KQ_CORE_CONCAT(kq_try_, __LINE__).ok())                                   \
    return ::kq_core::Err{std::move(KQ_CORE_CONCAT(kq_try_, __LINE__)).error()}; \
  decl = std::move(KQ_CORE_CONCAT(kq_try_, __LINE__)).value()

// KQ_TRY_VOID(expression): returns the error of a failed Result from the enclosing function.
#define KQ_TRY_VOID(expr)                                                         \
  do {                                                                            \
    auto kq_try_void = (expr);                                                    \
    if (!kq_try_void.ok()) return ::kq_core::Err{std::move(kq_try_void).error()}; \
  } while (false)
