// Display pictures: how a value is shown in a control or a report, and how typed text is read back.
//
//   s20, S40          text of 20 (40) characters
//   n$14.2b, N5.1     number right-justified in 14 (5) characters with 2 (1) decimals and thousands
//                     separators; '$' puts a currency sign before the digits (a minus sign goes before
//                     it), 'b' shows zero as blanks
//   p(<<<)###-####pb  digit pattern: '#' a digit, '<' a digit or a blank for a leading zero, anything
//                     else literal; digits fill from the right; 'b' shows zero as blanks
//   D9b               date as yyyy-mm-dd; no date (0) is always blank
//
// A leading '@' is allowed; letters are case-blind. A value too large for its picture shows as '#'s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/values.h"

namespace rt {

class Picture {
  public:
    enum class Kind : uint8_t { String, Number, Pattern, Date };

    static std::optional<Picture> parse(std::string_view text);  // nullopt for an unknown picture

    // Display text (Latin-1), exactly width() characters. A string variable under a number, pattern
    // or date picture holds the value as plain decimal text.
    std::string format(const Var& v) const;
    std::string format_number(int64_t scaled, int places) const;

    // Reads typed text into v: "" on success, otherwise a message saying what the field expects,
    // and v is left unchanged. Blank text means zero, no date or an empty string. Numbers may carry
    // a '$', thousands separators, blanks and a leading '-'; decimals beyond the picture's places
    // are refused unless they are zeros. Patterns take their digits with or without the literal
    // characters. Dates are yyyy-mm-dd, yyyy/mm/dd or yyyymmdd. A value the picture cannot show or
    // the variable cannot hold is refused, never cut.
    std::string deformat(std::string_view text, const Var& v) const;

    // Whether typed text may still become a value of this picture, so that an entry can refuse a
    // key that never could: numbers take digits, blanks, thousands separators, one decimal point
    // when they have places, one minus sign and, with '$', the currency sign; patterns their
    // digits (no more than they have places for) and their literal characters; dates digits and
    // their separators. Whether the whole text fits is deformat()'s to say.
    bool may_take(std::string_view text) const;

    Kind kind() const { return kind_; }
    bool is_string() const { return kind_ == Kind::String; }
    int width() const { return width_; }  // also the longest input an entry needs to take
    int places() const { return places_; }

  private:
    std::string shown(int64_t value) const;        // value scaled by 10^places_, width_ characters
    std::string number_text(int64_t value) const;  // unpadded: "-$1,234.50"
    int64_t largest(int room) const;
    std::string deformat_string(std::string_view text, const Var& v) const;
    std::string deformat_number(std::string_view text, const Var& v) const;
    std::string deformat_pattern(std::string_view text, const Var& v) const;
    std::string deformat_date(std::string_view text, const Var& v) const;
    std::string pattern_refusal() const;
    std::string store(int64_t value, const Var& v) const;

    Kind kind_ = Kind::String;
    int width_ = 0;
    int places_ = 0;
    bool currency_ = false;
    bool blank_zero_ = false;
    std::string pattern_;
};

}  // namespace rt
