// snprintf with a Windows-1251 text (format/cp1251_text.h) as its format, its conversions
// checked against the arguments at compile time: such a text is no string literal, so the
// compiler's own format check does not see it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

namespace text_format {

// What a conversion takes, or an argument gives.
enum class Takes { text, integer, unsignedInteger, longInteger, unsignedLong, longLong, unsignedLongLong, other };

template <typename T>
constexpr Takes takenAs() {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) return Takes::text;
    else if constexpr (std::is_same_v<U, int>) return Takes::integer;
    else if constexpr (std::is_same_v<U, unsigned>) return Takes::unsignedInteger;
    else if constexpr (std::is_same_v<U, long>) return Takes::longInteger;
    else if constexpr (std::is_same_v<U, unsigned long>) return Takes::unsignedLong;
    else if constexpr (std::is_same_v<U, long long>) return Takes::longLong;
    else if constexpr (std::is_same_v<U, unsigned long long>) return Takes::unsignedLongLong;
    else return Takes::other;
}

// True when `format`'s conversions take exactly `count` arguments of the kinds given, in order.
// Flags, a width and a precision are allowed, but not `*`; the conversions are those the
// project's texts use (s, c, d, i, u, x, X) with no, one or two `l`.
constexpr bool takes(const char* format, const Takes* given, std::size_t count) {
    std::size_t used = 0;
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') continue;
        ++at;
        if (*at == '%') continue;
        while (*at == '-' || *at == '+' || *at == ' ' || *at == '#' || *at == '0') ++at;
        while (*at >= '0' && *at <= '9') ++at;
        if (*at == '.') {
            ++at;
            while (*at >= '0' && *at <= '9') ++at;
        }
        int longs = 0;
        while (*at == 'l') ++at, ++longs;
        Takes wanted = Takes::other;
        if (*at == 's' && longs == 0) wanted = Takes::text;
        else if (*at == 'c' && longs == 0) wanted = Takes::integer;
        else if (*at == 'd' || *at == 'i')
            wanted = longs == 0 ? Takes::integer : longs == 1 ? Takes::longInteger : longs == 2 ? Takes::longLong : Takes::other;
        else if (*at == 'u' || *at == 'x' || *at == 'X')
            wanted = longs == 0   ? Takes::unsignedInteger
                     : longs == 1 ? Takes::unsignedLong
                     : longs == 2 ? Takes::unsignedLongLong
                                  : Takes::other;
        if (wanted == Takes::other || used >= count || given[used] != wanted) return false;
        ++used;
    }
    return used == count;
}

// The same for argument types: takes<const char*, unsigned>(kText).
template <typename... Args>
constexpr bool takes(const char* format) {
    constexpr Takes given[] = {takenAs<Args>()..., Takes::other};
    return takes(format, given, sizeof...(Args));
}

}  // namespace text_format

// std::snprintf(out, size, Format, args...), refused by the compiler when Format's conversions
// and the arguments disagree.
template <const auto& Format, typename... Args>
int formatText(char* out, std::size_t size, const Args&... args) {
    static_assert(text_format::takes<Args...>(Format.bytes), "the text's conversions and the arguments disagree");
    // Checked above: clang's warning on a format that is no literal, given no arguments (on by
    // default there, an error with -Werror), has nothing left to find.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    return std::snprintf(out, size, Format.bytes, args...);
#pragma GCC diagnostic pop
}
