// Following a file that grows: lines are taken once each, as they are completed, with the read
// position and the unfinished line kept between looks and bounded.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/sim/appended_lines.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel_platform::sim::AppendedLines;
using Lines = std::vector<AppendedLines::Line>;
constexpr std::size_t kLongest = AppendedLines::kLongestLine;

// A line as a failure message shows it: a long one by its start and size.
std::string shown(const std::string& text) {
    if (text.size() <= 64) return text;
    return text.substr(0, 8) + "… (" + std::to_string(text.size()) + " bytes)";
}

// The lines of one look as shown, "<too long>" for a line left out.
std::vector<std::string> texts(const Lines& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.push_back(line.too_long ? "<too long>" : shown(line.text));
    return out;
}

struct Followed {
    tessel_test::TempDir dir{"appended-lines"};
    std::filesystem::path file = dir.path() / "lines";
    AppendedLines lines{file};

    void append(const std::string& bytes) { std::ofstream(file, std::ios::app) << bytes; }
    std::vector<std::string> look() { return texts(lines.take()); }
};

using Texts = std::vector<std::string>;

TEST(AppendedLines, EachByteIsReadOnceWhateverTheLooks) {
    Followed f;
    f.append("written before\n");
    f.lines.skip_present();
    EXPECT_EQ(f.look(), Texts{});
    EXPECT_EQ(f.lines.bytes_read(), 0u);

    // A line written in pieces, and a long unfinished one looked at many times.
    f.append("{\"cl");
    EXPECT_EQ(f.look(), Texts{});
    f.append("ose\":true}\r\nsecond\n");
    EXPECT_EQ(f.look(), (Texts{R"({"close":true})", "second"}));
    const std::string tail(kLongest - 1, 't');
    f.append(tail);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(f.look(), Texts{});
    f.append("\n\n");
    EXPECT_EQ(f.look(), (Texts{shown(tail), ""}));
    EXPECT_EQ(f.lines.bytes_read(), std::filesystem::file_size(f.file) - 15);
}

TEST(AppendedLines, LinesPastTheBoundAreLeftOutOnceAndReadingGoesOnAfterThem) {
    const std::string fits(kLongest, 'a');
    const std::string over(kLongest + 1, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // one look after each
        std::vector<Texts> looks;
    };
    const Case cases[] = {
        {"exactly the bound, and one byte more, each whole in one look",
         {fits + "\n" + over + "\nafter\n"},
         {{shown(fits), "<too long>", "after"}}},
        {"told as soon as the unfinished part passes the bound, not again at its end",
         {std::string(kLongest / 2, 'c'), std::string(kLongest, 'c'), std::string(kLongest, 'c'),
          "c\nnext\n"},
         {{}, {"<too long>"}, {}, {"next"}}},
        {"two long lines in a row are two",
         {over + "\n" + over, "\n" + over + "\nlast\n"},
         {{"<too long>", "<too long>"}, {"<too long>", "last"}}},
    };
    for (const auto& c : cases) {
        Followed f;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            f.append(c.writes[i]);
            EXPECT_EQ(f.look(), c.looks[i]) << c.name << ", look " << i;
        }
    }
}

TEST(AppendedLines, OneLookReadsAMegabyteAtMostAndTheNextGoOn) {
    Followed f;
    std::string many;
    const std::string line(999, 'x');  // 1,000 bytes with its line feed
    for (int i = 0; i < 2500; ++i)
        many += line + "\n";
    f.append(many);
    std::size_t taken = 0;
    int looks = 0;
    while (taken < 2500 && looks < 10) {
        auto lines = f.look();
        // The line that one look left unfinished is completed by the next.
        EXPECT_LE(lines.size(), AppendedLines::kReadPerLook / 1000 + 1);
        for (const auto& l : lines)
            EXPECT_EQ(l, shown(line));
        taken += lines.size();
        ++looks;
        EXPECT_EQ(f.lines.more_waiting(), taken < 2500) << "look " << looks;
    }
    EXPECT_EQ(taken, 2500u);
    EXPECT_EQ(looks, 3);
}

TEST(AppendedLines, AFileEmptiedOrMissingOrNotAFile) {
    Followed f;
    EXPECT_EQ(f.look(), Texts{});  // not there yet
    f.append("one\nunfinished");
    EXPECT_EQ(f.look(), Texts{"one"});
    // Emptied by hand: what it held unfinished is gone, reading starts at its new end.
    tessel_test::write_file(f.file, "");
    EXPECT_EQ(f.look(), Texts{});
    f.append("two\n");
    EXPECT_EQ(f.look(), Texts{"two"});

    std::filesystem::remove(f.file);
    ASSERT_EQ(::mkfifo(f.file.c_str(), 0600), 0);
    EXPECT_EQ(f.look(), Texts{});  // no writer: must not wait for one
}

// A file put in the followed one's place was never read: all of it is new, whether it is
// shorter or longer than the old one was, and whether a look saw the place empty meanwhile.
TEST(AppendedLines, AFileRemovedReplacedOrShortenedIsReadFromItsStart) {
    const std::string earlier = "first line\nsecond line\nunfinished";
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& file, const std::string& bytes);
        bool look_between;  // a look after the old file went and before the new came
        std::string bytes;
    };
    auto recreate = [](const std::filesystem::path& file, const std::string& bytes) {
        std::filesystem::remove(file);
        tessel_test::write_file(file, bytes);
    };
    auto rename_over = [](const std::filesystem::path& file, const std::string& bytes) {
        tessel_test::write_file(file.string() + ".new", bytes);
        std::filesystem::rename(file.string() + ".new", file);
    };
    auto shorten = [](const std::filesystem::path& file, const std::string& bytes) {
        tessel_test::write_file(file, bytes);  // truncated in place, the same file
    };
    const std::string longer = "a line longer than all of the old file\n{\"click\":\"允许\"}\n";
    const Case cases[] = {
        {"removed, looked at, written again shorter", recreate, true, "{\"drag\":true}\n"},
        {"removed and written again shorter between two looks", recreate, false,
         "{\"drag\":true}\n"},
        {"removed and written again longer between two looks", recreate, false, longer},
        {"replaced by a longer one moved in", rename_over, false, longer},
        {"replaced by a shorter one moved in", rename_over, false, "{\"drag\":true}\n"},
        {"shortened in place", shorten, false, "{\"drag\":true}\n"},
    };
    for (const auto& c : cases) {
        Followed f;
        f.append(earlier);
        EXPECT_EQ(f.look(), (Texts{"first line", "second line"})) << c.name;
        if (c.look_between) {
            std::filesystem::remove(f.file);
            EXPECT_EQ(f.look(), Texts{}) << c.name;
        }
        c.change(f.file, c.bytes);
        Texts expected;
        for (std::size_t at = 0, nl; (nl = c.bytes.find('\n', at)) != std::string::npos;
             at = nl + 1)
            expected.push_back(c.bytes.substr(at, nl - at));
        EXPECT_EQ(f.look(), expected) << c.name;
        f.append("after\n");
        EXPECT_EQ(f.look(), Texts{"after"}) << c.name;
    }
}

TEST(AppendedLines, WhatIsPassedOverAtTheStartIsThatFileAlone) {
    Followed f;
    f.append("for an earlier reader\n");
    f.lines.skip_present();
    tessel_test::write_file(f.file.string() + ".new", "for an earlier reader\nnew\n");
    std::filesystem::rename(f.file.string() + ".new", f.file);
    EXPECT_EQ(f.look(), (Texts{"for an earlier reader", "new"}))
        << "another file: all of it is new";
}

}  // namespace
