#pragma once
// The common shape of the program's enumerations: each enum class E has a
// free `QString text(E)` found by argument-dependent lookup, and a
// specialisation of EnumCases<E> that lists its cases in display order.
// fromText<E>() and allCases<E>() then come for free.

#include <QString>
#include <QStringView>
#include <optional>
#include <span>

template <typename E>
struct EnumCases; // specialise with: static constexpr std::array<E, N> values{...};

template <typename E>
constexpr std::span<const E> allCases()
{
    return EnumCases<E>::values;
}

// Exact, case-sensitive match against the cases' texts.
template <typename E>
std::optional<E> fromText(QStringView value)
{
    for (E e : allCases<E>()) {
        if (text(e) == value)
            return e;
    }
    return std::nullopt;
}
