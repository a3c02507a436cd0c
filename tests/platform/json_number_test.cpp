#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json_number.h"

namespace {

using nlohmann::json;
using tessel_platform::FloatNumbers;
using tessel_platform::lossless_int64;

TEST(LosslessInt64, OnlyNumbersThatReadWithoutLoss) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        json value;
        std::optional<std::int64_t> accepted;  // floats accepted
        std::optional<std::int64_t> refused;   // floats refused
    };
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
        EXPECT_EQ(lossless_int64(c.value), c.accepted) << c.value.dump();
        EXPECT_EQ(lossless_int64(c.value, FloatNumbers::Refused), c.refused) << c.value.dump();
    }
}

}  // namespace
