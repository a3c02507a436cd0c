/*
 * Checks the conversion of numbers to integers: a value comes back only if the target type holds
 * it exactly, and nullopt stands for the rest, such as fractions, strings and null. Tables pair
 * each input with its expected result, for 64-bit integers and then for narrower and unsigned
 * ones. JSON inputs are also read with floats refused, since a whole float such as 12.0 is
 * otherwise accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json_number.h"

namespace {

using nlohmann::json;
using tessel_platform::FloatNumbers;
using tessel_platform::lossless_int64;
using tessel_platform::lossless_integer;
using tessel_platform::whole_int64;

TEST(LosslessInt64, OnlyNumbersThatReadWithoutLoss) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        json value;
        std::optional<std::int64_t> accepted;  // floats accepted
        std::optional<std::int64_t> refused;   // floats refused
    };
    // As doubles the ends of the range differ: -2^63 is exact and fits, while 2^63 is one past the
    // largest int64. kMax has no exact double and rounds up to 2^63, so comparing with it in
    // floating point would let 9223372036854775808.0 through.
    const Case cases[] = {
        {json(-7), -7, -7},
        {json(kMin), kMin, kMin},
        {json::parse("9223372036854775807"), kMax, kMax},
        {json::parse("9223372036854775808"), std::nullopt, std::nullopt},
        {json(12.0), 12, std::nullopt},
        {json(-9223372036854775808.0), kMin, std::nullopt},
        {json(9223372036854775808.0), std::nullopt, std::nullopt},  // just past the top
        {json(2.5), std::nullopt, std::nullopt},
        {json(1e300), std::nullopt, std::nullopt},
        {json(-1e300), std::nullopt, std::nullopt},
        {json(std::nan("")), std::nullopt, std::nullopt},
        {json(INFINITY), std::nullopt, std::nullopt},
        {json("5"), std::nullopt, std::nullopt},
        {json(true), std::nullopt, std::nullopt},
        {json(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // NaN and infinity dump as null, just as the empty json() does, so a failure message
        // cannot tell these rows apart.
        EXPECT_EQ(lossless_int64(c.value), c.accepted) << c.value.dump();
        EXPECT_EQ(lossless_int64(c.value, FloatNumbers::Refused), c.refused) << c.value.dump();
    }
}

TEST(LosslessInt64, DoublesThatAreWhole) {
    const std::pair<double, std::optional<std::int64_t>> cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {12.0, 12},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854775808.0, std::nullopt},
        {2.5, std::nullopt},
        {1e300, std::nullopt},
        {std::nan(""), std::nullopt},
        {-INFINITY, std::nullopt},
    };
    // Negative zero counts as whole and compares equal to the integer 0, which has no sign to
    // lose.
    for (const auto& [value, want] : cases)
        EXPECT_EQ(whole_int64(value), want) << value;
}

TEST(LosslessInteger, NarrowerTypesTakeOnlyWhatTheyHold) {
    // Each value read as int, as uint16 and as uint64 (floats accepted), then as int with
    // floats refused.
    struct Case {
        json value;
        std::optional<int> as_int;
        std::optional<std::uint16_t> as_u16;
        std::optional<std::uint64_t> as_u64;
        std::optional<int> as_int_refusing;
    };
    constexpr auto kIntMax = std::numeric_limits<int>::max();
    constexpr auto kIntMin = std::numeric_limits<int>::min();
    constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
    // Some rows would look valid if only the low bits were kept: 4294967797 is 2^32 + 501 and
    // -4294966795 is -2^32 + 501, so both would turn into 501 as int, and 65536 into 0 as uint16.
    // json::parse stores non-negative integers as unsigned, json(501) as signed, so both forms are
    // covered.
    const Case cases[] = {
        {json(501), 501, 501, 501, 501},
        {json(-1), -1, std::nullopt, std::nullopt, -1},
        {json(kIntMax), kIntMax, std::nullopt, kIntMax, kIntMax},
        {json(kIntMin), kIntMin, std::nullopt, std::nullopt, kIntMin},
        {json::parse("2147483648"), std::nullopt, std::nullopt, 2147483648u, std::nullopt},
        {json::parse("4294967797"), std::nullopt, std::nullopt, 4294967797u, std::nullopt},
        {json::parse("-4294966795"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {json::parse("65536"), 65536, std::nullopt, 65536u, 65536},
        {json::parse("18446744073709551615"), std::nullopt, std::nullopt, kU64Max, std::nullopt},
        {json(80.0), 80, 80, 80u, std::nullopt},
        {json(4294967797.0), std::nullopt, std::nullopt, 4294967797u, std::nullopt},
        {json(80.5), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {json("80"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {json(true), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossless_integer<int>(c.value), c.as_int) << c.value.dump();
        EXPECT_EQ(lossless_integer<std::uint16_t>(c.value), c.as_u16) << c.value.dump();
        EXPECT_EQ(lossless_integer<std::uint64_t>(c.value), c.as_u64) << c.value.dump();
        EXPECT_EQ(lossless_integer<int>(c.value, FloatNumbers::Refused), c.as_int_refusing)
            << c.value.dump();
    }
}

}  // namespace
