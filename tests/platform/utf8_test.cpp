#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace {

std::string replaced(int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += "\xEF\xBF\xBD";
    return out;
}

TEST(LossyUtf8, EachBrokenCharacterBecomesOneReplacement) {
    struct Case {
        std::string_view bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"键盘 ok", "键盘 ok"},
        {"\xE9\x94", replaced(1)},          // 键 cut off
        {"a\xE9\x94z", "a\xEF\xBF\xBDz"},   // ... inside text
        {"\xF0\x9F\x98", replaced(1)},      // an emoji cut off
        {"\xC0\xAF", replaced(2)},          // overlong: never the start of one
        {"\xED\xA0\x80", replaced(3)},      // a surrogate
        {"\xF4\x90\x80\x80", replaced(4)},  // above U+10FFFF
        {"\xFF", replaced(1)},
        {"a\xFF"
         "b\xE4\xBD\xA0",
         "a\xEF\xBF\xBD"
         "b\xE4\xBD\xA0"},                                       // a stray byte
        {"\xE4\xBD\xE4\xBD\xA0", replaced(1) + "\xE4\xBD\xA0"},  // cut off before a whole one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessel_platform::lossy_utf8(c.bytes), c.expected);
        EXPECT_EQ(tessel_platform::valid_utf8(c.bytes), c.bytes == c.expected);
    }
}

}  // namespace
