// Expected failures travel as values; faults abort (see fault.h).
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace base {

// Carries only a message, read back through error_text.
struct Error {
    std::string message;
};

// Holds exactly one of a value or an Error; the converting constructors let a function returning
// Result<T> return either a T or an Error{...} directly.
template <class T>
class Result {
  public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    // value(), * and -> on a failed Result throw std::bad_variant_access from std::get, so check
    // ok() first.
    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(m_v); }
    const std::string& error_text() const { return error().message; }

  private:
    std::variant<T, Error> m_v;
};

// Success carries nothing: a default-constructed Result<void> is ok, and success() returns one;
// error() on success gives an empty message.
template <>
class Result<void> {
  public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }
    const std::string& error_text() const { return m_error.message; }

  private:
    Error m_error;
    bool m_ok = true;
};

inline Result<void> success() {
    return {};
}

}  // namespace base
