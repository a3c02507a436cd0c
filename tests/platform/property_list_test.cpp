/*
 * Checks that one display name reads the same from binary, XML and text property lists, and that a
 * malformed or oversized list gives no result at all. The first test asks plist_text for single
 * keys in good input; the second asks plist_texts for everything in bad input. The helpers build
 * the bytes, and both tests use nested input on either side of kMaxPlistDepth, which pins the
 * bound from below and from above.
 */
#include "platform/property_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>

#include "tests/support/binary_plist.h"

namespace tessel_platform {
namespace {

using tessel_test::BinaryPlist;
using tessel_test::hostile_info_plist;

std::string written(const char* key, const char* value, bool binary) {
    plist_t dict = plist_new_dict();
    // The dict takes ownership of the new string node, so freeing the dict below frees both.
    plist_dict_set_item(dict, key, plist_new_string(value));
    char* data = nullptr;
    std::uint32_t length = 0;
    binary ? plist_to_bin(dict, &data, &length) : plist_to_xml(dict, &data, &length);
    // The length is passed because a binary list contains zero bytes, which would end a C string
    // early.
    std::string out(data, length);
    std::free(data);
    plist_free(dict);
    return out;
}

std::string utf16(std::u16string_view text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        // For 微, U+5FAE, hi is 5F and lo is AE: big-endian gives 5F AE, little-endian AE 5F. For
        // ASCII hi is zero, and the braced string below keeps that byte.
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// An XML property list whose value is `levels` arrays inside each other.
std::string nested_xml(std::size_t levels) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i)
        open += "<array>", close += "</array>";
    // The dict counts as a level too, so kMaxPlistDepth - 1 arrays reach the bound exactly and one
    // more passes it.
    return "<plist><dict><key>CFBundleDisplayName</key><string>微信</string><key>x</key>" + open +
           close + "</dict></plist>";
}

TEST(PlistText, ReadsEveryFormABundleShips) {
    const std::u16string strings = u"/* 本地化 */\n\"CFBundleDisplayName\" = \"微信\";\n";
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"binary, the text in UTF-16", written("CFBundleDisplayName", "微信", true)},
        {"XML", written("CFBundleDisplayName", "微信", false)},
        {"XML with a comment, a section and character references",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"x\" \"y\">\n<plist version=\"1.0\">"
         "<!-- c --><dict><key>CFBundleName</key><string/><key>CFBundleDisplayName</key>"
         "<string>&#x5FAE;<![CDATA[信]]></string><key>n</key><integer>1</integer>"
         "<key>t</key><true/></dict></plist>\n"},
        {"text in UTF-16 LE with its mark", utf16(strings, false)},
        {"text in UTF-16 BE with its mark", utf16(strings, true)},
        {"text in UTF-8", "// 名称\n\"CFBundleDisplayName\" = \"微信\";"},
        {"text in UTF-8 with its mark", "\xEF\xBB\xBF CFBundleDisplayName=\"微信\" ;"},
        {"text in braces, escapes, single quotes",
         "{ \"CFBundleName\" = 'a\\\"b\\n'; CFBundleDisplayName = \"\\U5fae\\U4fe1\"; }"},
        {"a later entry wins", "CFBundleDisplayName = x; CFBundleDisplayName = \"微信\";"},
        {"XML nested as deep as the bound allows", nested_xml(kMaxPlistDepth - 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plist_text(c.data, "CFBundleDisplayName"), "微信") << c.what;
    // Index 7 is the case in braces; a case inserted before it would shift this. Its escaped quote
    // and \n must come out as a real quote and line break.
    EXPECT_EQ(plist_text(cases[7].data, "CFBundleName"), "a\"b\n");
    // D83D and DE00 are a surrogate pair that must join into the single character U+1F600, and
    // \101 is octal for 65, the letter A.
    EXPECT_EQ(plist_text("\"a\" = \"\\UD83D\\UDE00\\101\";", "a"), "😀A");
}

TEST(PlistText, AnythingMalformedOrPastABoundIsUnreadable) {
    BinaryPlist cycle;
    cycle.array({0});
    BinaryPlist shared_text;  // one long text as the value of a thousand keys
    std::vector<std::pair<BinaryPlist::Ref, BinaryPlist::Ref>> entries;
    // The text is stored once, but copying it out for each of the 1000 keys would take 10,000,000
    // characters.
    BinaryPlist::Ref long_text = shared_text.text(std::string(10'000, 'x'));
    for (int i = 0; i < 1000; ++i)
        entries.emplace_back(shared_text.text(std::to_string(i)), long_text);
    BinaryPlist::Ref top = shared_text.dict(entries);
    // The first test reads these same bytes whole, so the two shortened cases below can fail only
    // because of the cut.
    std::string binary = written("CFBundleDisplayName", "微信", true);
    // The two numbers given to hostile_info_plist are levels and references per level: 22 levels
    // of 2 make a small file that unfolds into 2^22, or 4,194,304, nodes.
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"larger than the bound", std::string(kMaxPlistBytes + 1, ' ')},
        {"binary cut short", binary.substr(0, binary.size() - 1)},
        {"binary with its trailer lost", binary.substr(0, 40)},
        {"binary nested 100,000 deep", hostile_info_plist("x", 100'000, 1)},
        {"binary one level past the bound", hostile_info_plist("x", kMaxPlistDepth, 1)},
        {"binary sharing into 2^22 nodes", hostile_info_plist("x", 22, 2)},
        {"binary sharing into 2^30 nodes", hostile_info_plist("x", 30, 2)},
        {"binary sharing a long text", shared_text.bytes(top)},
        {"binary array holding itself", cycle.bytes(0)},
        {"XML one level past the bound", nested_xml(kMaxPlistDepth)},
        {"XML never closed", "<plist><dict><key>a</key><string>b</string></dict>"},
        {"XML with its own declarations",
         "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><dict/></plist>"},
        {"XML entity unknown", "<plist><dict><key>a</key><string>&b;</string></dict></plist>"},
        {"XML array at the top", "<plist><array/></plist>"},
        {"text without its semicolon", "\"a\" = \"b\""},
        {"text comment never closed", "\"a\" = \"b\"; /*"},
        {"text with a nested value", "\"a\" = { \"b\" = \"c\"; };"},
        {"text quote never closed", "\"a\" = \"b;"},
        {"text braces never closed", "{ \"a\" = \"b\";"},
    };
    // Asking for all texts rather than one key shows that nothing read before the fault is kept,
    // such as the complete first entry ahead of the unclosed comment.
    for (const Case& c : cases)
        EXPECT_EQ(plist_texts(c.data), std::nullopt) << c.what;
    EXPECT_EQ(plist_text(hostile_info_plist("x", kMaxPlistDepth - 1, 1), "CFBundleIdentifier"), "x")
        << "the deepest nesting the bound allows";
}

}  // namespace
}  // namespace tessel_platform
