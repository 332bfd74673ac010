#pragma once

#include <utility>
#include <variant>

namespace pellix {

/// A value or the error that prevented it. Errors are values here: nothing in the configuration
/// layer throws across a service boundary.
template <typename T, typename E> class Result
{
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    { }
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error))
    { }

    bool isOk() const { return m_state.index() == 0; }
    explicit operator bool() const { return isOk(); }

    /// Only valid when isOk().
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }

    /// Only valid when !isOk().
    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

/// The outcome of an operation that yields nothing but may fail.
template <typename E> class VoidResult
{
public:
    VoidResult() = default;
    VoidResult(E error)
        : m_error(std::move(error))
        , m_failed(true)
    { }

    bool isOk() const { return !m_failed; }
    explicit operator bool() const { return isOk(); }
    const E &error() const { return m_error; }

private:
    E m_error {};
    bool m_failed = false;
};

} // namespace pellix
