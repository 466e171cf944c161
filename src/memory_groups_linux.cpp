// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The memory cgroups on Linux (cgroup(7)): /proc/self/cgroup names the
// process's group in each hierarchy, /proc/self/mountinfo (proc(5)) says
// where the hierarchy is mounted, and the group's directory there and each
// ancestor's up to the mount's root hold its limit, its usage and
// memory.stat. A group without a limit costs one read, of its limit file.
//
// Nothing here allocates: texts and paths go into small fixed buffers, and
// a line or a path too long for them is passed over, which at worst leaves
// a limit unseen, as where no cgroup file can be read.
#include "memory_groups.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <span>
#include <sys/statfs.h>
#include <unistd.h>

namespace memory_groups {

namespace {

// v1 shows no limit as the largest number that its page counter holds, on
// 64-bit kernels LONG_MAX bytes rounded down to a page. Any limit from 4
// EiB up, which no machine's memory comes near, is taken as that; a 32-bit
// kernel's, some 8 TiB, is taken as a limit, which refuses no vector.
constexpr std::uint64_t no_v1_limit = std::uint64_t{1} << 62;

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n";
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(blanks) + 1 - start);
}

// A file's whole text as a number of bytes.
std::optional<std::uint64_t> number(std::string_view text)
{
    text = trimmed(text);
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// memory.stat's lines, "key value".
class StatLines
{
  public:
    explicit StatLines(std::string_view text) : text_{text} {}
    std::optional<std::uint64_t> value(std::string_view key) const
    {
        for (std::string_view rest = text_; !rest.empty();) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
                return number(line.substr(key.size() + 1));
            }
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        return std::nullopt;
    }

  private:
    std::string_view text_;
};

// The page cache that the group could give back: what its memory.stat
// counts for it and its descendants, as its usage does, so that no page is
// counted at two levels of one group's room.
std::uint64_t reclaimable(Version version, const StatLines& stat)
{
    std::optional<std::uint64_t> cache;
    std::optional<std::uint64_t> shared;
    if (version == Version::v2) {
        cache = stat.value("file");
        shared = stat.value("shmem");
    } else {
        // total_cache and total_shmem take in the descendants' pages, as
        // memory.usage_in_bytes does; cache and shmem, the group's own
        // alone, stand in where a kernel gives no totals.
        cache = stat.value("total_cache");
        shared = stat.value("total_shmem");
        if (!cache) {
            cache = stat.value("cache");
            shared = stat.value("shmem");
        }
    }
    const std::uint64_t file = cache.value_or(0);
    return file - std::min(file, shared.value_or(0));
}

// One of the fields of a mountinfo line, split at blanks.
std::string_view next_field(std::string_view& line)
{
    const std::size_t end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return field;
}

bool has_item(std::string_view list, std::string_view item)
{
    while (!list.empty()) {
        const std::size_t end = list.find(',');
        if (list.substr(0, end) == item) {
            return true;
        }
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return false;
}

} // namespace

bool sets_limit(Version version, std::string_view limit)
{
    const std::optional<std::uint64_t> bytes = number(limit);
    return bytes && (version == Version::v2 || *bytes < no_v1_limit);
}

std::optional<std::uint64_t> group_room(Version version, const GroupFiles& files)
{
    const std::optional<std::uint64_t> usage = number(files.usage);
    if (!sets_limit(version, files.limit) || !usage) {
        return std::nullopt;
    }
    const std::uint64_t limit = number(files.limit).value_or(0);
    const std::uint64_t cache = reclaimable(version, StatLines{files.stat});
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t ceiling = limit > most - cache ? most : limit + cache;
    return ceiling - std::min(ceiling, *usage);
}

std::optional<std::uint64_t> tighter(std::optional<std::uint64_t> room,
                                     std::optional<std::uint64_t> other)
{
    if (!room || !other) {
        return room ? room : other;
    }
    return std::min(*room, *other);
}

bool fits(std::optional<std::uint64_t> room, std::size_t length, std::size_t page_size)
{
    if (!room || page_size == 0) {
        return true;
    }
    // In pages, so that no sum can overflow, whatever size_t's width.
    const std::uint64_t pages = length / page_size + (length % page_size != 0 ? 1 : 0);
    return pages <= *room / page_size;
}

std::optional<std::string_view> group_path(Version version, std::string_view line)
{
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool ours =
        version == Version::v2 ? id == "0" && controllers.empty() : has_item(controllers, "memory");
    const std::string_view path = line.substr(second + 1);
    if (!ours || !path.starts_with('/')) {
        return std::nullopt;
    }
    return path;
}

std::optional<Mount> hierarchy_mount(Version version, std::string_view line)
{
    // ID, parent ID, major:minor, root, mount point, mount options, the
    // optional fields up to "-", file system type, source, super options.
    for (int skipped = 0; skipped < 3; ++skipped) {
        next_field(line);
    }
    const std::string_view root = next_field(line);
    const std::string_view point = next_field(line);
    next_field(line);
    std::string_view field = next_field(line);
    while (!line.empty() && field != "-") {
        field = next_field(line);
    }
    const std::string_view type = next_field(line);
    next_field(line);
    const std::string_view options = next_field(line);
    const bool ours = version == Version::v2 ? type == "cgroup2"
                                             : type == "cgroup" && has_item(options, "memory");
    if (!ours || point.empty() || !root.starts_with('/')) {
        return std::nullopt;
    }
    return Mount{point, root};
}

std::optional<std::string_view> below_root(const Mount& mount, std::string_view group)
{
    const std::string_view within = mount.root == "/" ? std::string_view{} : mount.root;
    if (!group.starts_with('/') || !group.starts_with(within) ||
        (group.size() > within.size() && group[within.size()] != '/')) {
        return std::nullopt;
    }
    const std::string_view below = group == "/" ? std::string_view{} : group.substr(within.size());
    for (std::string_view rest = below; !rest.empty();) {
        rest.remove_prefix(1);
        const std::size_t end = rest.find('/');
        if (rest.substr(0, end) == "..") {
            return std::nullopt;
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return below;
}

} // namespace memory_groups

namespace {

using memory_groups::Version;

// Room for a directory of a group and one of its files' names.
constexpr std::size_t longest_path = 1024;
// Room for a line of /proc/self/cgroup or of /proc/self/mountinfo that
// names a cgroup hierarchy; longer ones, an overlay's say, are passed over.
constexpr std::size_t longest_line = 2048;
// Room for a limit or a usage, a decimal number, and for memory.stat,
// some fifty lines.
constexpr std::size_t longest_number = 32;
constexpr std::size_t longest_stat = 8192;

// A path, made without the heap; one too long for its room is none.
class Path
{
  public:
    bool empty() const
    {
        return size_ == 0;
    }
    std::size_t size() const
    {
        return size_;
    }
    void append(std::string_view part)
    {
        if (!fits(part.size())) {
            return;
        }
        std::copy_n(part.data(), part.size(), text_.data() + size_);
        size_ += part.size();
    }
    // mountinfo writes blanks, tabs, new lines and backslashes in paths as
    // octal escapes ("\040").
    void append_unescaped(std::string_view part)
    {
        const auto octal = [](char c) { return c >= '0' && c <= '7'; };
        while (!part.empty()) {
            const std::size_t escape = part.find('\\');
            append(part.substr(0, escape));
            if (escape == std::string_view::npos) {
                return;
            }
            const std::string_view digits = part.substr(escape + 1, 3);
            if (digits.size() < 3 || !std::all_of(digits.begin(), digits.end(), octal)) {
                append("\\");
                part.remove_prefix(escape + 1);
                continue;
            }
            constexpr int octal_base = 8;
            int code = 0;
            for (const char digit : digits) {
                code = code * octal_base + (digit - '0');
            }
            const auto byte = static_cast<char>(code);
            append({&byte, 1});
            part.remove_prefix(escape + 4);
        }
    }
    // To the parent directory.
    void up()
    {
        const std::string_view text{text_.data(), size_};
        const std::size_t slash = text.rfind('/');
        size_ = slash == std::string_view::npos ? 0 : std::max<std::size_t>(slash, 1);
    }
    // The path of the file name in this directory, for open(); nothing
    // where there is no room for it.
    const char* file(std::string_view name)
    {
        if (!fits(name.size() + 1)) {
            return nullptr;
        }
        text_[size_] = '/';
        std::copy_n(name.data(), name.size(), text_.data() + size_ + 1);
        text_[size_ + 1 + name.size()] = '\0';
        return text_.data();
    }
    void clear()
    {
        size_ = 0;
        too_long_ = false;
    }
    bool too_long() const
    {
        return too_long_;
    }
    std::string_view text() const
    {
        return {text_.data(), size_};
    }

  private:
    // Room for size more bytes and the terminating null.
    bool fits(std::size_t size)
    {
        too_long_ = too_long_ || size >= text_.size() - size_;
        return !too_long_;
    }
    std::array<char, longest_path> text_{};
    std::size_t size_ = 0;
    bool too_long_ = false;
};

// The text of the file, up to its last whole line, in one read: these
// files are small, and a read gives all of one at once.
std::string_view read_text(const char* path, std::span<char> buffer)
{
    if (path == nullptr) {
        return {};
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    const std::string_view text =
        got > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(got))
                : std::string_view{};
    const std::size_t end = text.rfind('\n');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// Calls take(line) for each line of the file, without its new line, until
// take returns true. A line longer than buffer is passed over.
template <typename Take> void read_lines(const char* path, std::span<char> buffer, Take take)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::size_t held = 0;
    bool passing_over = false;
    bool done = false;
    while (!done) {
        const ssize_t got = read(fd, buffer.data() + held, buffer.size() - held);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const std::string_view text{buffer.data(), held + static_cast<std::size_t>(got)};
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string_view::npos && !done;
             end = text.find('\n', start)) {
            done = !passing_over && take(text.substr(start, end - start));
            passing_over = false;
            start = end + 1;
        }
        held = text.size() - start;
        if (held == buffer.size()) {
            passing_over = true;
            held = 0;
        }
        std::memmove(buffer.data(), buffer.data() + start, held);
    }
    close(fd);
}

// A hierarchy that may hold a memory controller: the process's group in
// it, then that group's directory, and how much of that is the mount point.
class Hierarchy
{
  public:
    explicit Hierarchy(Version version) : version_{version} {}

    // From a line of /proc/self/cgroup.
    void take_group(std::string_view line)
    {
        const std::optional<std::string_view> path = memory_groups::group_path(version_, line);
        if (path && group_.empty()) {
            group_.append(*path);
        }
    }

    // Whether the process has a group in the hierarchy, but its directory
    // is still to be found.
    bool unplaced() const
    {
        return !group_.empty() && !group_.too_long() && directory_.empty();
    }

    // Where the hierarchy is mounted where systemd and container runtimes
    // mount it, as the file system that it is, and the group's directory
    // is there, mountinfo, whose making costs more than all of the rest of
    // the look, need not be read.
    void take_usual_mount()
    {
        if (!unplaced()) {
            return;
        }
        const bool v2 = version_ == Version::v2;
        const std::array<std::string_view, 2> points =
            v2 ? std::array<std::string_view, 2>{"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}
               : std::array<std::string_view, 2>{"/sys/fs/cgroup/memory", ""};
        for (const std::string_view point : points) {
            struct statfs mounted
            {
            };
            Path directory;
            directory.append(point);
            if (point.empty() || statfs(directory.text().data(), &mounted) != 0 ||
                mounted.f_type != (v2 ? CGROUP2_SUPER_MAGIC : CGROUP_SUPER_MAGIC)) {
                continue;
            }
            const std::size_t point_size = directory.size();
            if (group_.text() != "/") {
                directory.append(group_.text());
            }
            // The group's own directory, which a group whose parent has not
            // given it the memory controller has too, though its limit
            // files are missing: its ancestors' limits hold for it.
            if (!directory.too_long() && access(directory.text().data(), X_OK) == 0) {
                directory_ = directory;
                mount_point_ = point_size;
                return;
            }
        }
    }

    // From a line of /proc/self/mountinfo.
    void take_mount(std::string_view line)
    {
        if (!unplaced()) {
            return;
        }
        const std::optional<memory_groups::Mount> mount =
            memory_groups::hierarchy_mount(version_, line);
        const std::optional<std::string_view> below =
            mount ? memory_groups::below_root(*mount, group_.text()) : std::nullopt;
        if (!below) {
            return;
        }
        directory_.append_unescaped(mount->point);
        mount_point_ = directory_.size();
        directory_.append(*below);
        if (directory_.too_long()) {
            directory_.clear();
        }
    }

    // The room under the group and each ancestor up to the mount's root,
    // the tightest of theirs; nothing where none of them can be read.
    std::optional<std::uint64_t> room()
    {
        const bool v2 = version_ == Version::v2;
        std::optional<std::uint64_t> room;
        for (bool own = true; !directory_.empty(); own = false) {
            std::array<char, longest_number> limit_text{};
            const std::string_view limit =
                read_text(directory_.file(v2 ? "memory.max" : "memory.limit_in_bytes"), limit_text);
            if (memory_groups::sets_limit(version_, limit)) {
                // A v1 group whose memory.use_hierarchy is 0 holds only its
                // own pages to its limit, not its descendants', and so does
                // every group above it (Linux 5.11 and later always have 1).
                std::array<char, longest_number> flag{};
                if (!own && !v2 &&
                    read_text(directory_.file("memory.use_hierarchy"), flag) == "0\n") {
                    break;
                }
                std::array<char, longest_number> usage{};
                std::array<char, longest_stat> stat{};
                const memory_groups::GroupFiles files{
                    limit,
                    read_text(directory_.file(v2 ? "memory.current" : "memory.usage_in_bytes"),
                              usage),
                    read_text(directory_.file("memory.stat"), stat)};
                room = memory_groups::tighter(room, memory_groups::group_room(version_, files));
            }
            if (directory_.size() <= mount_point_) {
                break;
            }
            directory_.up();
        }
        return room;
    }

  private:
    Version version_;
    Path group_{};
    Path directory_{};
    std::size_t mount_point_ = 0;
};

} // namespace

bool memory_groups_have_room(std::size_t length)
{
    std::array<Hierarchy, 2> hierarchies{Hierarchy{Version::v1}, Hierarchy{Version::v2}};
    const auto unplaced = [&] {
        return std::any_of(hierarchies.begin(), hierarchies.end(),
                           [](const Hierarchy& hierarchy) { return hierarchy.unplaced(); });
    };
    std::array<char, longest_line> line_buffer{};
    read_lines("/proc/self/cgroup", line_buffer, [&](std::string_view line) {
        for (Hierarchy& hierarchy : hierarchies) {
            hierarchy.take_group(line);
        }
        return false;
    });
    for (Hierarchy& hierarchy : hierarchies) {
        hierarchy.take_usual_mount();
    }
    if (unplaced()) {
        read_lines("/proc/self/mountinfo", line_buffer, [&](std::string_view line) {
            for (Hierarchy& hierarchy : hierarchies) {
                hierarchy.take_mount(line);
            }
            return !unplaced();
        });
    }
    std::optional<std::uint64_t> room;
    for (Hierarchy& hierarchy : hierarchies) {
        room = memory_groups::tighter(room, hierarchy.room());
    }
    const long page_size = sysconf(_SC_PAGESIZE);
    return memory_groups::fits(room, length,
                               page_size > 0 ? static_cast<std::size_t>(page_size) : 1);
}
