// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The generator against the C library's own: the values must be srand(seed)
// and rand() % 100, over a long run for seeds at the edges of their range,
// for lengths around the generator's chunks, with every form of taking its
// words down to values that the build carries, each also held to the
// plain one word for word, and whichever way glibc's seeding lets its
// private copy down: then rand() itself makes them.
#include "generator.h"
#include "rand_oracle.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// A form by its name, in the test's messages.
void PrintTo(const ReductionForm& form, std::ostream* os)
{
    *os << form.name;
}

namespace {

// The forms that this CPU runs, the plain one among them.
std::vector<ReductionForm> forms_that_run_here()
{
    const std::span<const ReductionForm> forms = reduction_forms();
    std::vector<ReductionForm> running;
    std::copy_if(forms.begin(), forms.end(), std::back_inserter(running),
                 [](const ReductionForm& form) { return form.runs_here; });
    return running;
}

// The values of a run, which seeds itself, by the fastest form that this
// CPU runs, or by the one given.
std::vector<int> drawn_values(std::size_t count, unsigned seed, Drawn* drawn = nullptr,
                              const ReductionForm* form = nullptr)
{
    std::vector<int> values(count, -1);
    const Drawn how =
        form != nullptr ? fill_with_draws(values, seed, *form) : fill_with_draws(values, seed);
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

// The fastest form against rand() and random_r, and every form against
// that, which costs far less than rand() again.
TEST_P(LongRun, IsRandsSequenceAndRandomRsInEveryForm)
{
    constexpr std::size_t count = 100'000'000;
    Drawn drawn{};
    const std::vector<int> values = drawn_values(count, GetParam(), &drawn);
    EXPECT_EQ(first_not_rand(values, GetParam()), count);
#ifdef __GLIBC__
    EXPECT_EQ(first_not_random_r(values, GetParam()), count);
    EXPECT_EQ(drawn, Drawn::by_private_copy) << "glibc's own generator was not taken up";
#endif
    for (const ReductionForm& form : forms_that_run_here()) {
        const std::vector<int> by_form = drawn_values(count, GetParam(), nullptr, &form);
        EXPECT_EQ(std::mismatch(by_form.begin(), by_form.end(), values.begin()).first -
                      by_form.begin(),
                  count)
            << form.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LongRun,
                         testing::Values(0U, 1U, 2U, 2147483647U, 2147483648U,
                                         std::numeric_limits<unsigned>::max(),
                                         1797724800U)); // a calendar second of 2026

class Form : public testing::TestWithParam<ReductionForm>
{
  protected:
    void SetUp() override
    {
        if (!GetParam().runs_here) {
            GTEST_SKIP() << "this CPU lacks what the " << GetParam().name << " form needs";
        }
    }
};

// Around the checked draws, the chunks of 1032 words and the vector forms'
// eight values.
TEST_P(Form, EndsWhereRandDoesAtLengthsAroundTheChecksAndTheChunks)
{
    for (const std::size_t count : std::initializer_list<std::size_t>{
             0,  1,    2,    3,    4,    30,   31,   32,   63,   64,   65,   71,   72,
             73, 1031, 1032, 1033, 1039, 1040, 2063, 2064, 2065, 3095, 3096, 3097, 100'003}) {
        EXPECT_EQ(first_not_rand(drawn_values(count, 20261220U, nullptr, &GetParam()), 20261220U),
                  count)
            << count << " values";
    }
}

// The words at the edges of the division's range, each in every lane and
// before runs of every length, so that each form's tail is tried as well.
TEST_P(Form, TakesEveryWordDownAsThePlainFormDoes)
{
    std::vector<std::uint32_t> words;
    for (std::uint32_t word = 0; word < 4096; ++word) {
        words.push_back(word);
        words.push_back(std::numeric_limits<std::uint32_t>::max() - word);
        words.push_back(200U * (word * 5'000U % 21'474'836U) + word % 3 - 1);
    }
    const ReductionForm& plain = reduction_forms().back();
    for (std::size_t length = 0; length < 40; ++length) {
        for (std::size_t start = 0; start + length <= words.size(); start += 997) {
            const std::span<const std::uint32_t> run = std::span{words}.subspan(start, length);
            std::vector<int> expected(length, -1);
            std::vector<int> taken(length, -1);
            plain.reduce(run, expected);
            GetParam().reduce(run, taken);
            EXPECT_EQ(taken, expected) << length << " words from " << start;
        }
    }
    std::vector<int> expected(words.size(), -1);
    std::vector<int> taken(words.size(), -1);
    plain.reduce(words, expected);
    GetParam().reduce(words, taken);
    EXPECT_EQ(std::mismatch(taken.begin(), taken.end(), expected.begin()).first - taken.begin(),
              words.size());
}

INSTANTIATE_TEST_SUITE_P(CarriedByThisBuild, Form, testing::ValuesIn(reduction_forms()),
                         [](const testing::TestParamInfo<ReductionForm>& form) {
                             return std::string(form.param.name);
                         });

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
