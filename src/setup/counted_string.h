// setup/counted_string.h -- the door's text type: a length byte and up to N
// code-page-437 characters, exactly N + 1 bytes, as every record file stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Holds short text inline, as a count followed by a fixed array, with no heap memory and no
// terminating zero. Construction, assignment and append all stop at the capacity, so they keep
// length at or below N and drop the excess without an error. Reading goes through view(), which
// the free operators use to join or compare texts of different capacities. The joining operators
// all give a Str, so a long result is cut at 255 first and again when it is stored in a smaller
// field.
template <std::size_t N = 255>
struct CountedString {
    // The count is a single byte, so 255 is the most it can state.
    static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");
    static constexpr std::size_t capacity = N;

    // Must stay the first member: the object's bytes then run in the stored order, count before
    // characters.
    uint8_t length = 0;
    char chars[N] = {};

    constexpr CountedString() = default;
    // Construction and assignment from longer texts cut them to N characters.
    CountedString(std::string_view text) { assign(text); }
    CountedString(const char* text) { assign(std::string_view(text)); }
    CountedString(const std::string& text) { assign(std::string_view(text)); }
    template <std::size_t M>
    CountedString(const CountedString<M>& other) {
        assign(other.view());
    }

    void assign(std::string_view text) {
        // 40 characters put into a CountedString<30> give length 30 and lose the last 10. Bytes
        // past the new length keep their old contents.
        length = static_cast<uint8_t>(text.size() < N ? text.size() : N);
        // An empty view may carry a null data pointer, which memcpy must not be given.
        if (length) std::memcpy(chars, text.data(), length);
    }
    void clear() { length = 0; }
    // Appending beyond N characters drops what does not fit.
    void append(char c) {
        if (length < N) chars[length++] = c;
    }
    void append(std::string_view text) {
        for (char c : text) append(c);
    }
    void removeLast() {
        // At length 0 a bare decrement would wrap round to 255.
        if (length) --length;
    }

    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    char operator[](std::size_t i) const { return chars[i]; }
    char& operator[](std::size_t i) { return chars[i]; }
    // Plain char may be signed, so character 0x9B could read as negative; this gives 155.
    uint8_t byte(std::size_t i) const { return static_cast<uint8_t>(chars[i]); }
    // Points into this object, so it must not outlive it, and later changes to the text show
    // through.
    std::string_view view() const { return std::string_view(chars, length); }
    std::string str() const { return std::string(chars, length); }
    operator std::string_view() const { return view(); }

    CountedString& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    CountedString& operator+=(char c) {
        append(c);
        return *this;
    }
};

static_assert(sizeof(CountedString<30>) == 31, "a counted string is N + 1 bytes");
static_assert(sizeof(CountedString<255>) == 256, "a counted string is N + 1 bytes");

using Str = CountedString<255>;

// Joining texts cuts the result at 255 characters.
inline Str operator+(std::string_view a, std::string_view b) {
    Str s(a);
    // Joining 200 and 100 characters keeps the whole first text and 55 characters of the second.
    s.append(b);
    return s;
}
template <std::size_t N, std::size_t M>
inline Str operator+(const CountedString<N>& a, const CountedString<M>& b) {
    return a.view() + b.view();
}
template <std::size_t N>
inline Str operator+(const CountedString<N>& a, std::string_view b) {
    return a.view() + b;
}
template <std::size_t N>
inline Str operator+(const CountedString<N>& a, const char* b) {
    return a.view() + std::string_view(b);
}
template <std::size_t N>
inline Str operator+(std::string_view a, const CountedString<N>& b) {
    return a + b.view();
}
template <std::size_t N>
inline Str operator+(const char* a, const CountedString<N>& b) {
    return std::string_view(a) + b.view();
}
template <std::size_t N>
inline Str operator+(const CountedString<N>& a, char c) {
    Str s(a);
    s.append(c);
    return s;
}

template <std::size_t N, std::size_t M>
inline bool operator==(const CountedString<N>& a, const CountedString<M>& b) {
    return a.view() == b.view();
}
template <std::size_t N>
inline bool operator==(const CountedString<N>& a, std::string_view b) {
    return a.view() == b;
}
template <std::size_t N>
inline bool operator==(const CountedString<N>& a, const char* b) {
    return a.view() == std::string_view(b);
}
