// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// What the look at the memory cgroups decides from the files' texts: the
// room that a group and its ancestors leave, whether a vector fits in it,
// and where the groups are, from /proc/self/cgroup and mountinfo lines.
#include "memory_groups.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace {

using memory_groups::GroupFiles;
using memory_groups::Version;

// Feeds literal texts of cgroup and mountinfo files to the functions of memory_groups and compares
// what they return with tables of expected answers, so no outcome here hangs on the groups of the
// machine that runs it. The tables cover the steps of one decision: a line gives the group's path,
// a mount line gives the directory, the limit, usage and stat texts give the room, and the room is
// held against a length. The steps are tested apart, with no state passed from one test to
// another. Throughout, an empty optional means "no answer" or "no limit", and is kept distinct
// from zero.
constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// The memory.stat lines that count, among others that must not be taken
// for them, in the order that the kernel writes them.
constexpr std::string_view v2_stat = "anon 2097152\n"
                                     "file 15728640\n"
                                     "kernel 262144\n"
                                     "shmem 1048576\n"
                                     "file_mapped 4096\n"
                                     "file_dirty 0\n"
                                     "inactive_file 15000000\n";
// The plain lines and the total_ lines differ on purpose: cache less shmem is 1 MiB here, while
// total_cache less total_shmem is 14 MiB, so a reader that took the plain lines would miss the
// expected room by 13 MiB.
constexpr std::string_view v1_stat = "cache 1048576\n"
                                     "rss 2097152\n"
                                     "shmem 0\n"
                                     "mapped_file 8192\n"
                                     "hierarchical_memory_limit 20971520\n"
                                     "total_cache 15728640\n"
                                     "total_rss 2097152\n"
                                     "total_shmem 1048576\n";

// The groups' texts are given in the order limit, usage, memory.stat, with their trailing new
// lines as the kernel writes them.
struct RoomCase
{
    const char* name;
    Version version;
    // The process's own group first, then its ancestors.
    std::vector<GroupFiles> groups;
    // Empty where no limit is set or a needed text cannot be read; 0 is a different answer, a
    // known limit with nothing left under it.
    std::optional<std::uint64_t> room;

    // GoogleTest finds this by argument-dependent lookup and names the case by it in its output,
    // instead of dumping the bytes of the struct.
    friend void PrintTo(const RoomCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class GroupsRoom : public testing::TestWithParam<RoomCase>
{
};

// Folds the rooms of a group and its ancestors into the smallest. With 100 MiB less 10 MiB in the
// group and 20 MiB less 18 MiB in its parent, the rooms are 90 and 2 MiB, and 2 MiB is expected.
TEST_P(GroupsRoom, IsTheTightestGroupsLimitLessItsUsagePlusTheCacheItCouldGiveBack)
{
    // Starts empty, so tighter must treat an empty side as no constraint: the first group's room
    // replaces it, and a later group without a limit must not loosen what was found.
    std::optional<std::uint64_t> room;
    for (const GroupFiles& files : GetParam().groups) {
        room = memory_groups::tighter(room, memory_groups::group_room(GetParam().version, files));
    }
    EXPECT_EQ(room, GetParam().room);
}

// The rows pin the order of the arithmetic. With a limit of 20 MiB, a usage of 25 and a cache of
// 10, the room is 5 MiB; cutting 20 - 25 to zero before adding the cache would give 10. With no
// cache the same usage must give 0, not a wrapped difference. In the last row the limit and the
// cache are both 2^64 - 1: the answer stays at that maximum, where a wrapped sum would be one
// less.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupsRoom,
    testing::Values(
        RoomCase{"v1 no limit, LONG_MAX rounded down to a page",
                 Version::v1,
                 {{"9223372036854771712\n", "6881280\n", v1_stat}},
                 std::nullopt},
        RoomCase{"v1 no limit on 64 KiB pages",
                 Version::v1,
                 {{"9223372036854710272\n", "6881280\n", v1_stat}},
                 std::nullopt},
        RoomCase{"v2 no limit", Version::v2, {{"max\n", "6881280\n", v2_stat}}, std::nullopt},
        RoomCase{"v2 limit: its file pages less its shared memory count as room",
                 Version::v2,
                 {{"20971520\n", "18874368\n", v2_stat}},
                 20 * mib - 18 * mib + 14 * mib},
        RoomCase{"v1 limit: total_cache less total_shmem counts as room",
                 Version::v1,
                 {{"20971520\n", "18874368\n", v1_stat}},
                 20 * mib - 18 * mib + 14 * mib},
        RoomCase{"v1 without the hierarchical lines: cache less shmem",
                 Version::v1,
                 {{"20971520\n", "18874368\n", "cache 3145728\nrss 2097152\nshmem 1048576\n"}},
                 20 * mib - 18 * mib + 2 * mib},
        RoomCase{"no cache line: the limit less the usage",
                 Version::v2,
                 {{"20971520\n", "18874368\n", "anon 2097152\n"}},
                 2 * mib},
        RoomCase{"memory.stat unread: the limit less the usage",
                 Version::v1,
                 {{"20971520\n", "18874368\n", ""}},
                 2 * mib},
        RoomCase{"usage above the limit: no room",
                 Version::v2,
                 {{"20971520\n", "26214400\n", "file 0\n"}},
                 0},
        RoomCase{"usage above the limit but below it once the cache is given back",
                 Version::v2,
                 {{"20971520\n", "26214400\n", "file 10485760\n"}},
                 5 * mib},
        RoomCase{"a usage that cannot be read: nothing known",
                 Version::v2,
                 {{"20971520\n", "", v2_stat}},
                 std::nullopt},
        RoomCase{"a limit that is no number: nothing known",
                 Version::v1,
                 {{"twenty\n", "18874368\n", v1_stat}},
                 std::nullopt},
        RoomCase{
            "the parent tighter than the group",
            Version::v2,
            {{"104857600\n", "10485760\n", "file 0\n"}, {"20971520\n", "18874368\n", "file 0\n"}},
            2 * mib},
        RoomCase{"the group tighter than the parent",
                 Version::v1,
                 {{"20971520\n", "10485760\n", "total_cache 0\n"},
                  {"1073741824\n", "104857600\n", "total_cache 0\n"}},
                 10 * mib},
        RoomCase{"a group without a limit under a parent with one",
                 Version::v1,
                 {{"9223372036854771712\n", "10485760\n", "total_cache 0\n"},
                  {"20971520\n", "18874368\n", "total_cache 0\n"}},
                 2 * mib},
        // The parent's usage and cache take in the group's: 14 MiB of
        // cache in the group, which both count, is room once, not twice.
        RoomCase{"the group's cache counted once at each level, not summed up the hierarchy",
                 Version::v2,
                 {{"max\n", "15728640\n", "file 14680064\n"},
                  {"20971520\n", "19922944\n", "file 14680064\n"}},
                 20 * mib - 19 * mib + 14 * mib},
        RoomCase{"a limit and a cache whose sum overflows",
                 Version::v2,
                 {{"18446744073709551615\n", "0\n", "file 18446744073709551615\n"}},
                 std::numeric_limits<std::uint64_t>::max()}));

struct FitCase
{
    std::optional<std::uint64_t> room;
    // 64 bits wide even where size_t is not, so that one table serves both kinds of build.
    std::uint64_t length;
    bool fits;

    friend void PrintTo(const FitCase& c, std::ostream* os)
    {
        *os << c.length << " bytes in ";
        // An empty room has no value to print, and reading it would be undefined.
        if (c.room) {
            *os << *c.room;
        } else {
            *os << "no limit";
        }
    }
};

class VectorFits : public testing::TestWithParam<FitCase>
{
};

TEST_P(VectorFits, InWholePages)
{
    // Fixed rather than asked of the system, so that the expected answers hold on hosts with
    // larger pages too.
    constexpr std::size_t page = 4096;
    const FitCase& c = GetParam();
    // Without this a 32-bit build would cut the length in the cast below: 2^33 - 4 would become
    // 2^32 - 4, and the row would test another length than it says.
    if (c.length > std::numeric_limits<std::size_t>::max()) {
        GTEST_SKIP() << "no such length in this build's size_t";
    }
    // The length is rounded up to whole pages before it is compared: 40000000 bytes take 9766
    // pages, 40001536 bytes, so a room of 40000000 is too small. The rounding must not wrap in a
    // 32-bit size_t: 0xFFFFFFFC rounds up to 2^32, which as 0 would seem to fit in 2^31.
    EXPECT_EQ(memory_groups::fits(c.room, static_cast<std::size_t>(c.length), page), c.fits);
}

// The largest vector, 2^31 - 1 values, is 8 GiB less 4 bytes; on a 32-bit
// system the largest that size_t holds is 4 GiB less 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, VectorFits,
    testing::Values(FitCase{std::nullopt, 40000000, true},
                    FitCase{std::nullopt, std::uint64_t{2147483647} * 4, true},
                    FitCase{8192, 8192, true}, FitCase{8192, 8193, false},
                    FitCase{8191, 4097, false}, FitCase{8191, 4096, true}, FitCase{0, 4, false},
                    FitCase{0, 0, true}, FitCase{40000000, 40000000, false},
                    FitCase{40001536, 40000000, true},
                    FitCase{std::uint64_t{1} << 33, std::uint64_t{2147483647} * 4, true},
                    FitCase{std::uint64_t{1} << 32, std::uint64_t{2147483647} * 4, false},
                    FitCase{std::uint64_t{1} << 32, std::uint64_t{0xFFFFFFFC}, true},
                    FitCase{std::uint64_t{1} << 31, std::uint64_t{0xFFFFFFFC}, false},
                    FitCase{std::numeric_limits<std::uint64_t>::max(),
                            std::numeric_limits<std::uint64_t>::max() - 4095, true}));

struct LimitCase
{
    Version version;
    std::string_view text;
    // False both for a text that means no limit and for one that is not a number of bytes, such as
    // an empty one or v1's -1.
    bool sets;
};

// For v1 the cut lies at 2^62: 4611686018427387904 counts as no limit and one less is a limit. It
// does not hold for v2, where "max" is the word for none; the overflow row of GroupsRoom expects a
// room from a v2 limit of 2^64 - 1. A limit of 0 is still a limit.
TEST(GroupLimit, IsNoneForV2sMaxAndV1sHugeNumber)
{
    for (const LimitCase& c :
         {LimitCase{Version::v2, "max\n", false}, LimitCase{Version::v2, "20971520\n", true},
          LimitCase{Version::v2, "0\n", true}, LimitCase{Version::v2, "", false},
          LimitCase{Version::v1, "9223372036854771712\n", false},
          LimitCase{Version::v1, "4611686018427387904\n", false},
          LimitCase{Version::v1, "4611686018427387903\n", true},
          // A 32-bit kernel's no limit, LONG_MAX pages of 4 KiB.
          LimitCase{Version::v1, "8796093018112\n", true},
          LimitCase{Version::v1, "20971520\n", true}, LimitCase{Version::v1, "-1\n", false}}) {
        EXPECT_EQ(memory_groups::sets_limit(c.version, c.text), c.sets) << c.text;
    }
}

struct PathCase
{
    Version version;
    std::string_view line;
    // Empty when the line does not belong to the hierarchy asked for, or is malformed.
    std::optional<std::string_view> path;
};

// The path is what follows the second colon, so a colon inside it stays: "0::/a:b" gives "/a:b".
// The controller must equal a whole entry of the comma-separated list, which lets in
// "cpuset,memory" but neither "name=memory" nor "memory_extra".
TEST(GroupPath, IsTheUnifiedLinesOrTheMemoryControllersLines)
{
    for (const PathCase& c :
         {PathCase{Version::v2, "0::/user.slice/user-0.slice/session-1.scope",
                   "/user.slice/user-0.slice/session-1.scope"},
          PathCase{Version::v2, "0::/", "/"}, PathCase{Version::v2, "0::/a:b", "/a:b"},
          PathCase{Version::v2, "4:memory:/process_api/a8", std::nullopt},
          PathCase{Version::v1, "4:memory:/process_api/a8", "/process_api/a8"},
          PathCase{Version::v1, "7:cpuset,memory:/a", "/a"},
          PathCase{Version::v1, "9:name=memory:/a", std::nullopt},
          PathCase{Version::v1, "3:memory_extra:/a", std::nullopt},
          PathCase{Version::v1, "0::/", std::nullopt},
          PathCase{Version::v1, "garbled", std::nullopt}}) {
        EXPECT_EQ(memory_groups::group_path(c.version, c.line), c.path) << c.line;
    }
}

struct MountCase
{
    Version version;
    std::string_view line;
    std::string_view group;
    // Empty when the mount is of another hierarchy or does not hold the group; the row does not
    // say which of the two.
    std::optional<std::string_view> point;
    // What is left of the group's path once the mount's root is taken off, to be appended to the
    // mount point; empty when the group is the root itself.
    std::string_view below;
};

// A root of /docker/abc holds /docker/abc/sub, leaving "/sub", but not /docker/abcd: the prefix
// must end where a path component ends. Groups with ".." in their path are refused, even under a
// root of "/".
TEST(GroupMount, IsTheHierarchysMountThatHoldsTheGroup)
{
    // "shared:9" is an optional field, and the next line has none, so the file system type can be
    // found only by looking for the lone dash, not by counting fields from the start.
    constexpr std::string_view v1_memory =
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory";
    constexpr std::string_view v2_unified =
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw";
    // The type after the dash is cgroup2 while the source after it is cgroup; the type is what
    // decides the version.
    constexpr std::string_view container =
        "612 598 0:30 /docker/abc /sys/fs/cgroup ro,nosuid master:11 - cgroup2 cgroup rw";
    // The tmpfs row has "memory" among its options and must still be refused for its type, and the
    // cpu row has the right type without that option. In the last row the mount point is expected
    // with its \040 escape as it stands in the line, not decoded to a blank.
    for (const MountCase& c : {
             MountCase{Version::v1, v1_memory, "/process_api/a8", "/sys/fs/cgroup/memory",
                       "/process_api/a8"},
             MountCase{Version::v1, v1_memory, "/", "/sys/fs/cgroup/memory", ""},
             MountCase{Version::v2, v1_memory, "/", std::nullopt, ""},
             MountCase{Version::v1,
                       "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct",
                       "/", std::nullopt, ""},
             MountCase{Version::v1, "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw,memory", "/",
                       std::nullopt, ""},
             MountCase{Version::v2, v2_unified, "/", "/sys/fs/cgroup/unified", ""},
             MountCase{Version::v2, v2_unified, "/a/b", "/sys/fs/cgroup/unified", "/a/b"},
             MountCase{Version::v1, v2_unified, "/", std::nullopt, ""},
             MountCase{Version::v2, container, "/docker/abc/sub", "/sys/fs/cgroup", "/sub"},
             MountCase{Version::v2, container, "/docker/abc", "/sys/fs/cgroup", ""},
             MountCase{Version::v2, container, "/docker/abcd", std::nullopt, ""},
             MountCase{Version::v2, container, "/other", std::nullopt, ""},
             MountCase{Version::v2, v2_unified, "/../../sibling", std::nullopt, ""},
             MountCase{Version::v2, v2_unified, "/a/..", std::nullopt, ""},
             MountCase{Version::v2, "50 36 0:42 / /mnt/my\\040groups rw - cgroup2 cgroup2 rw", "/a",
                       "/mnt/my\\040groups", "/a"},
         }) {
        // Several rows share a mount line, so the group is needed as well to tell which one
        // failed.
        SCOPED_TRACE(std::string(c.line) + " for " + std::string(c.group));
        const std::optional<memory_groups::Mount> mount =
            memory_groups::hierarchy_mount(c.version, c.line);
        // below_root is asked only about a mount that was recognised, so a refusal by either step
        // ends as the same empty value.
        const std::optional<std::string_view> below =
            mount ? memory_groups::below_root(*mount, c.group) : std::nullopt;
        // An ASSERT, since the lines below read c.point: it ends the test on a mismatch, before an
        // empty optional could be dereferenced.
        ASSERT_EQ(below.has_value(), c.point.has_value());
        // A value here implies that mount has one too, and by the check above that the row expects
        // a mount point.
        if (below) {
            EXPECT_EQ(mount->point, *c.point);
            EXPECT_EQ(*below, c.below);
        }
    }
}

} // namespace
