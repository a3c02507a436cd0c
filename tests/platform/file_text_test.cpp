/*
 * Checks that a file is returned as text only when it is a regular file within a byte bound, and
 * that the reason given for a refusal matches what is at the path.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel_platform::read_file_text;

TEST(ReadFileText, ReadsRegularFilesWithinTheBoundAndNothingElse) {
    tessel_test::TempDir dir("file-text");
    const auto file = dir.path() / "f";
    tessel_test::write_file(file, "设置 12345");
    // The bound counts bytes, not characters: in UTF-8 the two Chinese characters take three each,
    // so with the space and five digits size is 12.
    const std::size_t size = std::string("设置 12345").size();
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(read_file_text(file), "设置 12345");
    EXPECT_EQ(read_file_text(file, size), "设置 12345");  // exactly the bound
    EXPECT_EQ(read_file_text(file, size - 1), std::nullopt);
    EXPECT_EQ(read_file_text(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(read_file_text(dir.path()), std::nullopt);  // a folder
    EXPECT_EQ(read_file_text(fifo), std::nullopt);        // no writer: must not wait for one

    // What a person is told instead.
    using tessel_platform::why_not_read;
    EXPECT_EQ(why_not_read(file, size - 1), "larger than " + std::to_string(size - 1) + " bytes");
    EXPECT_EQ(why_not_read(dir.path() / "missing"), "no such file");
    EXPECT_EQ(why_not_read(dir.path()), "not a regular file");
    EXPECT_EQ(why_not_read(fifo), "not a regular file");
    // A device that never runs out of bytes is refused for its type.
    EXPECT_EQ(why_not_read("/dev/zero"), "not a regular file");
}

}  // namespace
