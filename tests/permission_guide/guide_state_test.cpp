/*
 * Checks the saved guide state at two levels: the text form, parsed and written without a file,
 * and the file that holds it. Parsing gives no value for text it refuses, whereas loading turns a
 * missing or damaged file into the empty state, so callers of load have no failure to handle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "permission_guide/guide_state.h"

namespace {

using namespace tessel_lib::permission_guide;

TEST(GuideState, ReadForm) {
    struct Case {
        const char* text;
        std::optional<GuideState> want;
    };
    // Names end up in sets, so order and repeats in a list do not matter, and unknown members are
    // ignored. A key given twice refuses the whole text, even inside an ignored member, as does a
    // list entry that is not a string.
    const Case cases[] = {
        {R"({"seen":["inputMonitoring","accessibility"],"granted":["accessibility"]})",
         GuideState{{"accessibility", "inputMonitoring"}, {"accessibility"}}},
        {"{}", GuideState{}},
        {R"({"granted":["a","a"]})", GuideState{{}, {"a"}}},
        {R"({"seen":[],"other":{"x":1},"version":3})", GuideState{}},
        {" \n{\"seen\":[\"a\"]}\n\t ", GuideState{{"a"}, {}}},
        {R"({"seen":["a"],"seen":["b"]})", std::nullopt},
        {R"({"seen":["a"],"other":{"k":1,"k":2}})", std::nullopt},
        {R"({"seen":["a",1]})", std::nullopt},
        {R"({"seen":"a"})", std::nullopt},
        {R"({"granted":null})", std::nullopt},
        {R"({"seen":[]} x)", std::nullopt},
        {R"({"seen":[]}{})", std::nullopt},
        {R"(["a"])", std::nullopt},
        {"", std::nullopt},
        {R"({"seen":["a")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_guide_state(c.text), c.want) << c.text;
}

TEST(GuideState, WrittenForm) {
    // The names go in unsorted and come out sorted, an empty list stays on one line, and no line
    // feed ends the text.
    EXPECT_EQ(guide_state_text({{"inputMonitoring", "accessibility"}, {}}),
              "{\n  \"seen\": [\n    \"accessibility\",\n    \"inputMonitoring\"\n  ],\n"
              "  \"granted\": []\n}");
    GuideState both{{"accessibility"}, {"accessibility", "inputMonitoring"}};
    EXPECT_EQ(parse_guide_state(guide_state_text(both)), both);
}

TEST(GuideState, FileProblemsGiveTheEmptyStateAndSavesReplaceTheFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("guide-state-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run could otherwise supply a state
    // file to the first load.
    std::filesystem::remove_all(dir);
    GuideStateFile file(dir / "settings");
    EXPECT_EQ(file.load(), GuideState{}) << "no file yet";
    // The settings folder does not exist yet, so recording a grant has to create it as well as the
    // file.
    file.record_granted("accessibility");
    EXPECT_EQ(file.load(), (GuideState{{}, {"accessibility"}}));
    // Cuts the JSON off after a key, as an interrupted write might.
    std::ofstream(dir / "settings" / kGuideStateFile) << "{\"seen\":";
    EXPECT_EQ(file.load(), GuideState{});
    // A save replaces the state instead of merging into it: the grant recorded above is gone from
    // the text.
    file.save({{"inputMonitoring"}, {}});
    std::ifstream in(dir / "settings" / kGuideStateFile);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "{\n  \"seen\": [\n    \"inputMonitoring\"\n  ],\n  \"granted\": []\n}");
    for (const auto& entry : std::filesystem::directory_iterator(dir / "settings"))
        EXPECT_EQ(entry.path().filename(), kGuideStateFile) << "no temporary file is left";

    // Built from an error instead of a folder: recording has nowhere to write and must pass
    // quietly, and loading still gives the empty state.
    GuideStateFile homeless(tessel_platform::error("找不到用户目录"));
    homeless.record_granted("accessibility");
    EXPECT_EQ(homeless.load(), GuideState{});
    std::filesystem::remove_all(dir);
}

}  // namespace
