// The text helpers: what counts as UTF-8, trimming, splitting, and decimals whatever the locale.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "comma_locale.h"
#include "util/text.h"

namespace kestrova::testing {
namespace {

using namespace std::string_view_literals;

TEST(IsValidUtf8, AcceptsWellFormedTextAndRefusesEveryMalformedSequence) {
    struct Case {
        const char* what;
        std::string_view text;
        bool valid;
    };
    // The NUL case needs the sv suffix: built from a plain literal, the view would end at the NUL
    // and hold just "a". Other cases sit in pairs on both sides of a limit: ED 9F BF is U+D7FF and
    // valid, ED A0 80 is U+D800, the first surrogate; F4 8F BF BF is U+10FFFF, F4 90 80 80 would
    // be U+110000.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with a NUL inside", "a\0b"sv, true},
        {"Chinese", "盖伦", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"the last before the surrogates", "\xED\x9F\xBF", true},
        {"a lone continuation byte", "\x80", false},
        {"a lead byte no sequence has", "\xF8\x88\x80\x80\x80", false},
        {"cut short at the end", "盖\xE4\xBC", false},
        {"a continuation missing inside", "\xE4\x41\x41", false},
        {"overlong in two bytes", "\xC0\xAF", false},
        {"overlong in three bytes", "\xE0\x80\xAF", false},
        {"overlong in four bytes", "\xF0\x80\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a failure, and `what` tells which sequence it was.
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.what;
    }
}

TEST(Trim, DropsWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trim(" \t\r\n\v\fa b\n "), "a b");
    EXPECT_EQ(trim("x"), "x");
    EXPECT_EQ(trim(" \v\f "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(split("LeagueClient:1234:5678:token:https", ':'),
              (Pieces{"LeagueClient", "1234", "5678", "token", "https"}));
    // A text with n separators gives n + 1 pieces: three colons here, so four pieces, the last one
    // empty. By the same rule an empty text gives one empty piece, not none.
    EXPECT_EQ(split("a::b:", ':'), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(split(":", ':'), (Pieces{"", ""}));
    EXPECT_EQ(split("", ':'), (Pieces{""}));
}

// Shared by both tests below, so each locale meets the same values. 4.96 checks that rounding
// carries into the whole number.
void expect_one_decimal() {
    EXPECT_EQ(one_decimal(3.3), "3.3");
    EXPECT_EQ(one_decimal(0.0), "0.0");
    EXPECT_EQ(one_decimal(0.04), "0.0");
    EXPECT_EQ(one_decimal(4.96), "5.0");
    EXPECT_EQ(one_decimal(12.34), "12.3");
}

TEST(OneDecimal, RoundsToOneDecimalWithAFullStop) {
    expect_one_decimal();
}

TEST(OneDecimal, KeepsTheFullStopUnderACommaLocale) {
    const CommaLocale comma;
    // Without a comma locale the checks would pass and prove nothing, so its absence fails the
    // test.
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma here (scripts/setup makes de_DE.UTF-8)";
    expect_one_decimal();
}

}  // namespace
}  // namespace kestrova::testing
