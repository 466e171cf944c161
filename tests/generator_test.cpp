// SPDX-License-Identifier: MIT
// The generator against the C library's own: the values must be srand(seed)
// and rand() % 100, over a long run for seeds at the edges of their range,
// for lengths around the generator's chunks, and whichever way glibc's
// seeding lets its private copy down: then rand() itself makes them.
#include "generator.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>
#include <ostream>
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

// The values of a run, which seeds itself.
std::vector<int> drawn_values(std::size_t count, unsigned seed, Drawn* drawn = nullptr)
{
    std::vector<int> values(count, -1);
    const Drawn how = fill_with_draws(values, seed);
    if (drawn != nullptr) {
        *drawn = how;
    }
    return values;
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
    Drawn drawn{};
    const std::vector<int> values = drawn_values(count, GetParam(), &drawn);
    EXPECT_EQ(first_not_rand(values, GetParam()), count);
#ifdef __GLIBC__
    EXPECT_EQ(first_not_random_r(values, GetParam()), count);
    EXPECT_EQ(drawn, Drawn::by_private_copy) << "glibc's own generator was not taken up";
#endif
}

INSTANTIATE_TEST_SUITE_P(Seeds, LongRun,
                         testing::Values(0U, 1U, 2U, 2147483647U, 2147483648U,
                                         std::numeric_limits<unsigned>::max(),
                                         1797724800U)); // a calendar second of 2026

TEST(Lengths, AroundTheChecksAndTheChunksEachEndWhereRandDoes)
{
    for (const std::size_t count :
         std::initializer_list<std::size_t>{0, 1, 2, 3, 4, 30, 31, 32, 63, 64, 65, 1022, 1023, 1024,
                                            2046, 2047, 3069, 3070, 100'003}) {
        EXPECT_EQ(first_not_rand(drawn_values(count, 20261220U), 20261220U), count)
            << count << " values";
    }
}

TEST(Seeding, IsTheGeneratorsOwnWhateverTheCallerDidBefore)
{
    constexpr unsigned seed = 1797724800U;
    struct Before
    {
        const char* what;
        void (*done)();
    };
    const Before befores[] = {
        {"the same seed, as the program does", [] { std::srand(seed); }},
        {"another seed", [] { std::srand(seed + 1); }},
        {"the same seed and draws taken",
         [] {
             std::srand(seed);
             for (int i = 0; i < 100; ++i) {
                 static_cast<void>(std::rand());
             }
         }},
    };
    for (const Before& before : befores) {
        before.done();
        Drawn drawn{};
        const std::vector<int> values = drawn_values(100'003, seed, &drawn);
        EXPECT_EQ(first_not_rand(values, seed), values.size()) << before.what;
#ifdef __GLIBC__
        EXPECT_EQ(drawn, Drawn::by_private_copy) << before.what;
#endif
    }
}

#ifdef __GLIBC__

// What initstate_r does in the test, through the linker's --wrap: glibc's
// own seeding, or one of the ways a C library could differ from the one
// that the private copy expects.
enum class Seeding
{
    glibcs,
    fails,
    // 64 and 32 bytes: glibc's generators of degree 15 and 7.
    smaller_state,
    smallest_state,
    // The words or their order are not rand()'s, with the degree right.
    one_word_changed,
    ring_turned,
};

Seeding seeding = Seeding::glibcs;

} // namespace

extern "C" int __real_initstate_r(unsigned seed, char* state, std::size_t size, random_data* data);

extern "C" int __wrap_initstate_r(unsigned seed, char* state, std::size_t size, random_data* data)
{
    switch (seeding) {
    case Seeding::glibcs:
        break;
    case Seeding::fails:
        errno = EINVAL;
        return -1;
    case Seeding::smaller_state:
        return __real_initstate_r(seed, state, 64, data);
    case Seeding::smallest_state:
        return __real_initstate_r(seed, state, 32, data);
    case Seeding::one_word_changed: {
        const int result = __real_initstate_r(seed, state, size, data);
        data->state[7] += 0x10000;
        return result;
    }
    case Seeding::ring_turned: {
        const int result = __real_initstate_r(seed, state, size, data);
        data->fptr = data->fptr + 1 < data->end_ptr ? data->fptr + 1 : data->state;
        return result;
    }
    }
    return __real_initstate_r(seed, state, size, data);
}

namespace {

void PrintTo(Seeding s, std::ostream* os)
{
    constexpr const char* names[] = {
        "glibc's", "fails", "smaller state", "smallest state", "one word changed", "ring turned"};
    *os << names[static_cast<int>(s)];
}

class RefusedCopy : public testing::TestWithParam<Seeding>
{
  protected:
    void TearDown() override
    {
        seeding = Seeding::glibcs;
    }
};

TEST_P(RefusedCopy, LeavesEveryValueToRand)
{
    seeding = GetParam();
    for (const unsigned seed : {1U, 1797724800U}) {
        for (const std::size_t count : std::initializer_list<std::size_t>{65, 3070, 100'003}) {
            Drawn drawn{};
            const std::vector<int> values = drawn_values(count, seed, &drawn);
            EXPECT_EQ(first_not_rand(values, seed), count) << count << " values, seed " << seed;
            EXPECT_EQ(drawn, Drawn::by_rand);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seedings, RefusedCopy,
                         testing::Values(Seeding::fails, Seeding::smaller_state,
                                         Seeding::smallest_state, Seeding::one_word_changed,
                                         Seeding::ring_turned));

#endif

} // namespace
