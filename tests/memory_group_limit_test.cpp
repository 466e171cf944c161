// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The program in a memory cgroup of the tests' own, made below the group
// that the tests run in, where they run as root on a system with the
// memory controller: a vector that cannot fit under the group's limit is
// the memory line, not the OOM killer's SIGKILL, and one that fits, once
// the group has given back its page cache, is listed.
#include "listing.h"
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

std::string file_text(const std::string& path)
{
    std::ifstream file{path};
    return {std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}};
}

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream file{path};
    file << text;
    file.close();
    return !file.fail();
}

std::vector<std::string> words(const std::string& text, char separator)
{
    std::vector<std::string> found;
    std::istringstream stream{text};
    for (std::string word; std::getline(stream, word, separator);) {
        found.push_back(word);
    }
    return found;
}

bool has_word(const std::string& text, char separator, const std::string& word)
{
    const std::vector<std::string> all = words(text, separator);
    return std::find(all.begin(), all.end(), word) != all.end();
}

// Whether word is one of text's words between blanks and new lines.
bool has_word(const std::string& text, const std::string& word)
{
    std::istringstream stream{text};
    for (std::string each; stream >> each;) {
        if (each == word) {
            return true;
        }
    }
    return false;
}

// The hierarchy that holds the memory controller, and the tests' own group
// in it, as cgroup(7) and proc(5) show them.
struct MemoryHierarchy
{
    bool v2 = false;
    // The directory of the tests' own group.
    std::string own;
    // Why there is none that the tests can make groups in.
    std::string missing;
};

MemoryHierarchy memory_hierarchy()
{
    MemoryHierarchy hierarchy;
    std::string group;
    for (const std::string& line : words(file_text("/proc/self/cgroup"), '\n')) {
        const std::vector<std::string> fields = words(line, ':');
        if (fields.size() < 3) {
            continue;
        }
        const std::string path = line.substr(fields[0].size() + fields[1].size() + 2);
        if (has_word(fields[1], ',', "memory")) {
            group = path;
            hierarchy.v2 = false;
            break;
        }
        if (fields[0] == "0" && fields[1].empty()) {
            group = path;
            hierarchy.v2 = true;
        }
    }
    if (group.empty()) {
        hierarchy.missing = "the process is in no cgroup";
        return hierarchy;
    }
    for (const std::string& line : words(file_text("/proc/self/mountinfo"), '\n')) {
        const std::vector<std::string> fields = words(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || fields.end() - dash < 4) {
            continue;
        }
        const bool ours = hierarchy.v2 ? dash[1] == "cgroup2"
                                       : dash[1] == "cgroup" && has_word(dash[3], ',', "memory");
        const std::string& root = fields[3];
        if (!ours || (root != "/" && group.rfind(root, 0) != 0)) {
            continue;
        }
        hierarchy.own = fields[4] + (root == "/" ? group : group.substr(root.size()));
        break;
    }
    if (hierarchy.own.empty()) {
        hierarchy.missing = "no memory cgroup hierarchy is mounted where the tests can see it";
    } else if (hierarchy.v2 &&
               !has_word(file_text(hierarchy.own + "/cgroup.subtree_control"), "memory")) {
        hierarchy.missing = "the memory controller is not enabled in the cgroup.subtree_control "
                            "of the tests' own group, " +
                            hierarchy.own;
    }
    return hierarchy;
}

// A child group of parent, with its limit, removed with it, once no
// process is left in it.
class MemoryGroup
{
  public:
    MemoryGroup(const MemoryHierarchy& hierarchy, const std::string& parent,
                std::optional<std::uint64_t> limit)
        : parent_{parent}, path_{parent + "/argv_vettore_test." + std::to_string(getpid()) + "." +
                                 std::to_string(made_++)}
    {
        if (mkdir(path_.c_str(), 0755) != 0) {
            failure_ = "mkdir " + path_ + ": " + std::strerror(errno);
            path_.clear();
            return;
        }
        const std::string limit_file =
            path_ + (hierarchy.v2 ? "/memory.max" : "/memory.limit_in_bytes");
        if (limit && !write_file(limit_file, std::to_string(*limit))) {
            failure_ = "the limit could not be written to " + limit_file;
        }
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;
    ~MemoryGroup()
    {
        if (path_.empty()) {
            return;
        }
        for (const std::string& pid : words(file_text(path_ + "/cgroup.procs"), '\n')) {
            write_file(parent_ + "/cgroup.procs", pid);
        }
        rmdir(path_.c_str());
    }
    const std::string& path() const
    {
        return path_;
    }
    // Why the group could not be made as asked, or nothing.
    const std::string& failure() const
    {
        return failure_;
    }
    // What runs command in this group: a shell that moves itself into it
    // and execs the command.
    std::vector<std::string> running(const std::vector<std::string>& command) const
    {
        std::vector<std::string> words = {"/bin/sh", "-c", "echo $$ >\"$0\" && exec \"$@\"",
                                          path_ + "/cgroup.procs"};
        words.insert(words.end(), command.begin(), command.end());
        return words;
    }

  private:
    static inline int made_ = 0;
    std::string parent_;
    std::string path_;
    std::string failure_;
};

struct GroupCase
{
    const char* name;
    int count;
    // The 20 MiB limit is on the parent of the group that the program
    // runs in, which has none of its own.
    bool limit_above;
    // MiB of page cache that the group holds before the run, of a file
    // written inside it, on a disk.
    int cache_mib;
    bool listed;

    friend void PrintTo(const GroupCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class MemoryGroupLimit : public testing::TestWithParam<GroupCase>
{
};

TEST_P(MemoryGroupLimit, AVectorThatCannotFitIsTheMemoryLineAndOneThatFitsIsListed)
{
#ifdef ARGV_VETTORE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's own memory would count in the group too";
#endif
    if (emulated()) {
        GTEST_SKIP() << "the emulator's own memory would count in the group too";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a memory cgroup needs root";
    }
    const MemoryHierarchy hierarchy = memory_hierarchy();
    if (!hierarchy.missing.empty()) {
        GTEST_SKIP() << hierarchy.missing;
    }
    const GroupCase& c = GetParam();
    const std::optional<std::uint64_t> limit = 20 * mib;
    const MemoryGroup outer{hierarchy, hierarchy.own, limit};
    if (!outer.failure().empty()) {
        GTEST_SKIP() << outer.failure();
    }
    std::optional<MemoryGroup> inner;
    if (c.limit_above) {
        inner.emplace(hierarchy, outer.path(), std::nullopt);
        ASSERT_EQ(inner->failure(), "");
    }
    const MemoryGroup& group = inner ? *inner : outer;

    // On a disk: tmpfs's pages are shared memory, which only swap can take.
    const std::string cache_file = "argv_vettore_cache." + std::to_string(getpid());
    struct CacheFile
    {
        const std::string& path;
        ~CacheFile()
        {
            unlink(path.c_str());
        }
    } const removed{cache_file};
    if (c.cache_mib > 0) {
        constexpr long tmpfs_magic = 0x01021994;
        struct statfs here
        {
        };
        if (statfs(".", &here) != 0 || here.f_type == tmpfs_magic) {
            GTEST_SKIP() << "the working directory is not on a disk";
        }
        const Outcome filled =
            run_program({.command = group.running({"dd", "if=/dev/zero", "of=" + cache_file,
                                                   "bs=1M", "count=" + std::to_string(c.cache_mib),
                                                   "conv=fsync", "status=none"})});
        ASSERT_TRUE(exited_with(filled.ended, 0)) << filled.err;
        const std::string stat = file_text(group.path() + "/memory.stat");
        const std::string key = hierarchy.v2 ? "\nfile " : "\ntotal_cache ";
        const std::size_t at = stat.find(key);
        ASSERT_NE(at, std::string::npos) << stat;
        EXPECT_GE(std::stoull(stat.substr(at + key.size())),
                  static_cast<std::uint64_t>(c.cache_mib - 1) * mib)
            << "the group holds less page cache than the file that it wrote";
    }

    const Outcome run = run_program({.args = {std::to_string(c.count)},
                                     .command = group.running(built_command(program_path()))});
    if (c.listed) {
        EXPECT_EQ(listed_values(run.out, c.count).size(), static_cast<std::size_t>(c.count));
        EXPECT_TRUE(exited_with(run.ended, 1));
    } else {
        EXPECT_EQ(run.out, header(c.count) + no_memory);
        EXPECT_TRUE(exited_with(run.ended, 0));
    }
    EXPECT_EQ(run.err, "");
}

// 10^7 values are 40 MB, 10^6 are 4 MB, and 2 * 10^6, 8 MB, fit beside
// 15 MiB of page cache only once the group gives some of it back.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryGroupLimit,
    testing::Values(
        GroupCase{"too many values for the group", 10000000, false, 0, false},
        GroupCase{"values that fit in the group", 1000000, false, 0, true},
        GroupCase{"too many values for the parent", 10000000, true, 0, false},
        GroupCase{"values that fit in the parent", 1000000, true, 0, true},
        GroupCase{"values that fit once the cache is given back", 2000000, false, 15, true},
        GroupCase{"too many values even without the cache", 10000000, false, 15, false}));

} // namespace
