// Shared text operations: upper-casing and whole-word numbers.
#include <gtest/gtest.h>

#include "setup/text.h"

// Leading blanks are accepted but any trailing character gives 0, and $ introduces hexadecimal.
// Larger values wrap to signed 16 bits: 70000 - 65536 = 4464, and 65535 becomes -1.
TEST(NumberValue, WholeWordsOnly) {
    struct Case {
        const char* text;
        int16_t want;
    } cases[] = {
        {"12", 12},    {" 12", 12},     {"12 ", 0},   {"", 0},      {"-5", -5},
        {"+7", 7},     {"$1F", 31},     {"$ff", 255}, {"30min", 0}, {"65536", 0},
        {"65535", -1}, {"70000", 4464}, {"-", 0},     {"$", 0},     {"1.5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(numberValue(c.text), c.want) << '"' << c.text << '"';
}

TEST(UpperCase, RaisesOnlyAsciiLetters) {
    EXPECT_EQ(upperCase("mary ann smith"), "MARY ANN SMITH");
    // The byte 0x84 and the brace, which directly follows z in ASCII, must stay unchanged.
    EXPECT_EQ(upperCase("\x84z{"), "\x84Z{");
}

TEST(CountedString, JoiningCutsAt255) {
    Str a(std::string(200, 'a'));
    // 200 + 100 characters would be 300; the excess is dropped silently.
    Str joined = a + std::string(100, 'b');
    EXPECT_EQ(joined.size(), 255u);
    CountedString<30> name(std::string(40, 'N'));
    EXPECT_EQ(name.size(), 30u);
    EXPECT_EQ(spaces(0), "");
    EXPECT_EQ(spaces(3), "   ");
}
