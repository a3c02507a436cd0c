/*
 * Feeds text to GuideLines in pieces and checks what comes out: the finished lines, the unfinished
 * remainder, the overlong flag and the count of bytes searched. The cutting cases go through one
 * helper that takes out the finished lines after each read, while the cases about the bound call
 * append and next directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "permission_guide/guide_lines.h"

namespace {

using namespace tessel_lib::permission_guide;

// Feeds `text` in reads of `chunk` bytes and collects the whole lines as they come.
std::vector<std::string> cut(GuideLines& lines, const std::string& text, std::size_t chunk) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        // substr shortens the last piece by itself when fewer than `chunk` bytes are left.
        lines.append(std::string_view(text).substr(at, chunk));
        while (auto line = lines.next())
            out.emplace_back(*line);
    }
    return out;
}

TEST(GuideLines, CutsLinesWhereverTheReadsEnd) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        std::string rest;
    };
    // With reads of 2, the first text arrives as "a\n", "b\r", "\n\n", "c", so a carriage return
    // and its line feed come in different reads and must still be dropped together.
    const Case cases[] = {
        {"line feeds, with a carriage return before one", "a\nb\r\n\nc", {"a", "b", ""}, "c"},
        {"a carriage return alone stays", "x\ry\n\r", {"x\ry"}, "\r"},
        {"nothing but a partial line", "abc", {}, "abc"},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(64)}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            GuideLines lines;
            EXPECT_EQ(cut(lines, c.text, chunk), c.lines);
            EXPECT_EQ(lines.rest(), c.rest);
            EXPECT_FALSE(lines.overlong());
        }
    }
}

// A guide that never ends its line: each byte is searched once, however many reads bring it,
// and the reading ends once the line passes the bound.
TEST(GuideLines, ALineWithoutEndCostsOneSearchPerByteUpToTheBound) {
    GuideLines lines;
    const std::string read(8 * 1024, 'x');
    std::size_t fed = 0;
    // Stops before a block would pass the bound. The check below for a line of exactly the bound
    // holds only while the bound is a multiple of the block size.
    while (fed + read.size() <= kMaxGuideLine) {
        lines.append(read);
        fed += read.size();
        ASSERT_FALSE(lines.next());
    }
    EXPECT_EQ(lines.bytes_searched(), fed);
    EXPECT_FALSE(lines.overlong()) << "a line of exactly the bound is still read";

    lines.append("y");
    EXPECT_FALSE(lines.next());
    EXPECT_TRUE(lines.overlong());
    lines.append("\n{}\n");
    EXPECT_FALSE(lines.next()) << "nothing is taken after a line that was too long";
    // Only the "y" adds to the count; what was appended after the line became too long is not
    // searched.
    EXPECT_EQ(lines.bytes_searched(), fed + 1);
}

TEST(GuideLines, AWholeLineOverTheBoundInOneReadEndsTheReading) {
    GuideLines lines(4);
    lines.append("1234\n12345\nok\n");
    EXPECT_EQ(lines.next(), "1234");
    EXPECT_FALSE(lines.next());
    EXPECT_TRUE(lines.overlong());
}

}  // namespace
