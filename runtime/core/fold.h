// The upper case of Latin-1 text and the order of texts by it. The match engines compare by it and
// the files' case-blind keys are ordered by it (their SQLite collation calls compare_upper), so a
// walk in key order meets the records in the order the engines rank them. Header only, without
// Qt, so that the engines' own library uses these very functions without linking the runtime.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rt {

namespace fold_detail {

// a to z and the accented small letters; the division sign stays, and so do sharp s and
// y-diaeresis, which have no capital in Latin-1.
inline constexpr std::array<char, 256> upper_case = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool small = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
        t[std::size_t(c)] = char(small ? c - 0x20 : c);
    }
    return t;
}();

}  // namespace fold_detail

// Latin-1 upper case (folds the accented letters too).
constexpr char upper(char c) {
    return fold_detail::upper_case[uint8_t(c)];
}

// The characters of a Latin-1 text one at a time: next() gives the following one, false at the end.
struct Latin1Chars {
    std::string_view s;
    std::size_t at = 0;
    constexpr bool next(char& c) {
        if (at == s.size()) return false;
        c = s[at++];
        return true;
    }
};

// -1, 0 or 1 as text `a` orders before, with or after text `b`: character by character, by the
// codes of a's upper case against b's upper case (fold_b) or b as it is given; the shorter text
// counts as extended with blanks, so trailing blanks never matter. A and B give their texts'
// Latin-1 characters as Latin1Chars does.
template <class A, class B>
constexpr int compare_upper(A a, B b, bool fold_b) {
    for (;;) {
        char ca = ' ', cb = ' ';
        bool more_a = a.next(ca), more_b = b.next(cb);
        if (!more_a && !more_b) return 0;
        auto x = uint8_t(upper(ca)), y = uint8_t(fold_b ? upper(cb) : cb);
        if (x != y) return x < y ? -1 : 1;
    }
}

}  // namespace rt
