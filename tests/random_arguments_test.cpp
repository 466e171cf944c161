// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Three thousand generated arguments, each run through the program and
// compared with the reading rule worked out here on its own: white space,
// an optional sign, digits up to the first other character, 0 without
// digits; negative or beyond the signed 32-bit range is an invalid count.
#include "listing.h"
#include "process.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::int64_t int32_max = 2147483647;

// What isspace takes for white space in the C locale.
constexpr std::string_view white_space = " \t\n\v\f\r";

// The count that the argument stands for, or nothing for an invalid one.
std::optional<int> expected_count(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && white_space.find(text[at]) != std::string::npos) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Past the range it only matters that it is past it.
        value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), int32_max + 1);
    }
    if (value > int32_max || (negative && value != 0)) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

class ArgumentMaker
{
  public:
    explicit ArgumentMaker(unsigned seed) : random_{seed} {}

    std::string make()
    {
        std::string text;
        if (chance(10)) {
            // Any bytes at all but NUL, which no argument can hold.
            for (int n = pick(0, 8); n > 0; --n) {
                text += static_cast<char>(pick(1, 255));
            }
            return text;
        }
        for (int n = chance(40) ? pick(1, 3) : 0; n > 0; --n) {
            text += white_space[static_cast<std::size_t>(pick(0, 5))];
        }
        if (chance(40)) {
            text += chance(50) ? '-' : '+';
        }
        for (int n = chance(20) ? pick(1, 4) : 0; n > 0; --n) {
            text += '0';
        }
        const int kind = pick(0, 9);
        if (kind <= 4) {
            text += std::to_string(pick(0, 9999));
        } else if (kind <= 6) {
            constexpr std::array<std::int64_t, 8> near_limits = {
                2147483646, 2147483647, 2147483648, 2147483649,
                4294967295, 4294967296, 4294967301, 9223372036854775807};
            text += std::to_string(near_limits[static_cast<std::size_t>(pick(0, 7))]);
        } else if (kind == 7) {
            for (int n = pick(11, 40); n > 0; --n) {
                text += static_cast<char>('0' + pick(0, 9));
            }
        }
        if (chance(50)) {
            constexpr std::string_view junk = "abcxyzXYZ+-. \t_#\x80\xc3\xa8\xff";
            for (int n = pick(1, 4); n > 0; --n) {
                text += junk[static_cast<std::size_t>(pick(0, static_cast<int>(junk.size()) - 1))];
            }
            if (chance(30)) {
                text += std::to_string(pick(0, 999));
            }
        }
        return text;
    }

  private:
    int pick(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    bool chance(int percent)
    {
        return pick(1, 100) <= percent;
    }

    std::mt19937 random_;
};

// Blocks of arguments, each from its own fixed seed, so that they can run
// side by side.
class RandomArguments : public testing::TestWithParam<int>
{
};

TEST_P(RandomArguments, AreReadByTheRuleAndListedInFull)
{
    // Beyond this count only the header is checked and the run is ended
    // there: a listing of millions of values would show nothing new.
    constexpr int listed_in_full = 20000;
    ArgumentMaker maker{20261220U + static_cast<unsigned>(GetParam())};
    for (int i = 0; i < 500; ++i) {
        const std::string argument = maker.make();
        const std::optional<int> count = expected_count(argument);
        SCOPED_TRACE(shown(argument));
        if (!count) {
            const Outcome run = run_program({.args = {argument}});
            ASSERT_EQ(run.out, invalid_count);
            ASSERT_TRUE(exited_with(run.ended, 0));
        } else if (*count <= listed_in_full) {
            const Outcome run = run_program({.args = {argument}});
            ASSERT_EQ(listed_values(run.out, *count).size(), static_cast<std::size_t>(*count));
            ASSERT_TRUE(exited_with(run.ended, 1));
            ASSERT_EQ(run.err, "");
        } else {
            const Outcome run = run_program({.args = {argument},
                                             .read_limit = header(*count).size(),
                                             .kill_at_read_limit = true});
            ASSERT_EQ(run.out.substr(0, header(*count).size()), header(*count));
        }
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, RandomArguments, testing::Range(0, 6));

} // namespace
