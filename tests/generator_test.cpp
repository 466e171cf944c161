// SPDX-License-Identifier: MIT
// The generator's fast path on glibc against glibc itself: the values must
// be srand(seed) and rand() % 100, and random_r's on a state that glibc
// seeded, over a long run for seeds at the edges of their range and for
// lengths around the generator's chunks.
#include "generator.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

// The index of the first value that is not rand() % 100 after srand(seed),
// or values.size().
std::size_t first_not_rand(const std::vector<int>& values, unsigned seed)
{
    std::srand(seed);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != std::rand() % value_range) {
            return i;
        }
    }
    return values.size();
}

#ifdef __GLIBC__
std::size_t first_not_random_r(const std::vector<int>& values, unsigned seed)
{
    std::vector<char> state(128);
    random_data data{};
    initstate_r(seed, state.data(), state.size(), &data);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int32_t draw = 0;
        random_r(&data, &draw);
        if (values[i] != draw % value_range) {
            return i;
        }
    }
    return values.size();
}
#endif

class LongRun : public testing::TestWithParam<unsigned>
{
};

TEST_P(LongRun, IsRandsSequenceAndRandomRs)
{
    constexpr std::size_t count = 100'000'000;
    std::vector<int> values(count);
    fill_with_draws(values, GetParam());
    EXPECT_EQ(first_not_rand(values, GetParam()), count);
#ifdef __GLIBC__
    EXPECT_EQ(first_not_random_r(values, GetParam()), count);
#endif
}

INSTANTIATE_TEST_SUITE_P(Seeds, LongRun,
                         testing::Values(0U, 1U, 2U, 2147483647U, 2147483648U,
                                         std::numeric_limits<unsigned>::max(),
                                         1797724800U)); // a calendar second of 2026

TEST(Lengths, AroundTheChunksEachEndWhereRandDoes)
{
    for (const std::size_t count : std::initializer_list<std::size_t>{
             0, 1, 2, 3, 4, 30, 31, 32, 1022, 1023, 1024, 2046, 2047, 3069, 3070, 100'003}) {
        std::vector<int> values(count, -1);
        fill_with_draws(values, 20261220U);
        EXPECT_EQ(first_not_rand(values, 20261220U), count) << count << " values";
    }
}

} // namespace
