/*
 * Checks how keyboards are read from the text table that `hidutil list` prints, from single hex
 * fields up to the finished JSON. The parser tests feed it a stored table and hand-made lines,
 * while the last keyboard test runs the whole path: the process layer starts the simulated tool,
 * its output is parsed, and the result is written as JSON. Text conversion with its length limit
 * is covered at the end.
 */
#include "system/keyboards_query.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/sim/sim_hidutil.h"
#include "system/cf_string_text.h"

namespace tessel_lib::system {
// GoogleTest finds this by argument-dependent lookup, so it has to live in Keyboard's own
// namespace. Failed comparisons then print JSON instead of raw bytes.
void PrintTo(const Keyboard& k, std::ostream* os) {
    *os << write_keyboard(k);
}
}  // namespace tessel_lib::system

namespace {

using tessel_lib::system::Keyboard;
using tessel_lib::system::parse_hex;
using tessel_lib::system::parse_keyboard_list;

// A file that cannot be opened yields an empty string, which shows up as a failed comparison in
// the test. Binary mode keeps line ends as they are stored.
std::string read_data(const std::string& name) {
    std::ifstream in(std::string(TESSEL_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Any number of lower-case 0x prefixes is removed first, then one plus sign may follow, so "0x+FF"
// is 255. A capital 0X is no prefix. Empty, malformed and overflowing text all give 0, so a caller
// cannot tell them from a real zero; the last row is 2^64, one more than fits.
TEST(ParseHex, Table) {
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0x5ac", 0x5ac},
        {"0x0x1f", 0x1f},
        {"0X1f", 0},
        {"+ff", 0xff},
        {"0x+FF", 0xff},
        {"", 0},
        {"0x", 0},
        {"+", 0},
        {"zz", 0},
        {"12 ", 0},
        {"-1", 0},
        {"ffffffffffffffff", ~0ull},
        {"10000000000000000", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hex(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseKeyboardList, ServiceTableFixture) {
    auto keyboards = parse_keyboard_list(read_data("hidutil_list.txt"));
    // Ids join the decimal vendor and product, so 0x5ac becomes 1452. A vendor of 0 and the name
    // "(null)" are kept as they are, not treated as missing.
    const std::vector<Keyboard> expected = {
        {"1452:834", "Apple Internal Keyboard / Trackpad", "SPI", 1452, 834, true, true},
        {"1133:45915", "MX Keys Mini", "Bluetooth Low Energy", 1133, 45915, false, false},
        {"1241:659", "键盘", "USB", 1241, 659, false, false},
        {"4660:22136", "(null)", "USB", 4660, 22136, false, false},
        {"0:1", "Odd Board", "USB", 0, 1, false, false},
        {"153:1", "Board Two Tail", "USB", 153, 1, false, false},
    };
    EXPECT_EQ(keyboards, expected);
}

TEST(ParseKeyboardList, LineEdges) {
    // CRLF line ends, a vendor 76 keyboard, a class column in the last place (skipped), a short
    // line, and a name cut only at a later marker (one at position 0 does not count).
    std::string text =
        "Services:\r\n"
        "0x4c 0x26c 0x0 1 6 0x1 Bluetooth AppleHIDKeyboardEventDriverV2 Magic Keyboard "
        "AppleUserHIDEventService 0\r\n"
        "0x11 0x22 0x0 1 6 0xabc USB Foo IOHIDEventDriver\r\n"
        "0x33 0x44 0x0 1 6\r\n"
        "0x55 0x66 0x0 1 6 0x2 USB IOHIDEventDriver AppleHIDfoo Board IOHIDUserClient 1\r\n";
    // 0x4c and 0x26c are 76 and 620; 0x55 and 0x66 are 85 and 102. The final column decides
    // built-in: 0 in the first row, 1 in the last. The last row also counts as Apple although its
    // vendor is neither 1452 nor 76.
    const std::vector<Keyboard> expected = {
        {"76:620", "Magic Keyboard", "Bluetooth", 76, 620, false, true},
        {"85:102", "AppleHIDfoo Board", "USB", 85, 102, true, true},
    };
    EXPECT_EQ(parse_keyboard_list(text), expected);
}

TEST(ParseKeyboardList, InvalidUtf8InNameIsReplaced) {
    // 0xE9 followed by a space is not valid UTF-8. Just that byte becomes U+FFFD, three bytes
    // long, and the rest of the name survives. The space also ends the hex escape in the literal.
    std::string text = "0x46d 0x1 0x0 1 6 0x2 USB IOHIDEventDriver Caf\xE9 Board IOHIDX 0\n";
    auto keyboards = parse_keyboard_list(text);
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_EQ(keyboards[0].name, "Caf\xEF\xBF\xBD Board");
}

TEST(ListKeyboards, ReadsTheSimulatedMachine) {
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimHidDevices devices;
    // The tool is attached to the same processes object that list_keyboards() receives, which is
    // the only link between the two.
    tessel_platform::sim::SimHidutil hidutil(devices, processes);
    devices.connect(tessel_platform::sim::SimHidDevices::builtin_keyboard());
    devices.connect({.vendor = 1133,
                     .product = 49963,
                     .name = "USB Receiver",
                     .transport = "USB",
                     .builtin = false,
                     .registry_id = 0});
    devices.connect({.vendor = 1133,
                     .product = 45915,
                     .name = "键盘 Pro 蓝牙",
                     .transport = "Bluetooth Low Energy",
                     .builtin = false,
                     .registry_id = 0});

    auto keyboards = tessel_lib::system::list_keyboards(processes);
    EXPECT_EQ(
        tessel_lib::system::write_keyboards(keyboards),
        R"([{"id":"1452:835","vendor":1452,"product":835,"name":"Apple Internal Keyboard / Trackpad","transport":"SPI","builtin":true,"apple":true},)"
        R"({"id":"1133:49963","vendor":1133,"product":49963,"name":"USB Receiver","transport":"USB","builtin":false,"apple":false},)"
        R"({"id":"1133:45915","vendor":1133,"product":45915,"name":"键盘 Pro 蓝牙","transport":"Bluetooth Low Energy","builtin":false,"apple":false}])");
    ASSERT_EQ(hidutil.runs().size(), 1u);
    EXPECT_EQ(hidutil.runs()[0],
              (std::vector<std::string>{"list", "--matching",
                                        R"({"PrimaryUsagePage":1,"PrimaryUsage":6})"}));

    // A tool that cannot be started gives an empty list, the same result as having no keyboards.
    hidutil.set_available(false);
    EXPECT_TRUE(tessel_lib::system::list_keyboards(processes).empty());
}

TEST(CfStringText, FitsTheBufferOrIsEmpty) {
    using tessel_lib::system::cf_string_text;
    EXPECT_EQ(cf_string_text(std::nullopt), "");
    EXPECT_EQ(cf_string_text("com.apple.inputmethod.SCIM.ITABC"),
              "com.apple.inputmethod.SCIM.ITABC");
    // 255 bytes is the longest text that fits. One more gives an empty string rather than a
    // shortened one, so a cut-off identifier can never be mistaken for a real one.
    std::string longest(255, 'a');
    EXPECT_EQ(cf_string_text(longest), longest);
    EXPECT_EQ(cf_string_text(longest + "a"), "");
    EXPECT_EQ(cf_string_text("\xE4\xB8\xAD\xFF"), "\xE4\xB8\xAD\xEF\xBF\xBD");
}

}  // namespace
