// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The memory cgroups (cgroup(7)) that the process is in, looked at once
// before the vector is mapped: a group at its limit gets no failed
// mapping, only the OOM killer's SIGKILL once the pages are touched, so a
// vector that cannot fit is refused before then. It is a look at the
// limits and not a promise, since other processes share the groups. One
// implementation per system: memory_groups_linux.cpp reads the cgroup
// files; memory_groups_other.cpp finds no groups. Nothing here allocates
// or throws, as vector_memory.h asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Whether length more bytes of anonymous memory, in whole pages, fit under
// the limit of every memory cgroup that the process is in, and of their
// ancestors, with the page cache that a group could give back counted as
// room. True where no group's files can be read.
bool memory_groups_have_room(std::size_t length);

// What the Linux look decides by, from the files' texts alone.
namespace memory_groups {

enum class Version
{
    // One hierarchy per controller: memory.limit_in_bytes and
    // memory.usage_in_bytes.
    v1,
    // The unified hierarchy: memory.max and memory.current.
    v2,
};

// One group's files, as read.
struct GroupFiles
{
    // memory.max or memory.limit_in_bytes.
    std::string_view limit;
    // memory.current or memory.usage_in_bytes, which count the process's
    // own pages too.
    std::string_view usage;
    std::string_view stat;
};

// Whether the group's limit file sets a limit at all: v2 writes "max" for
// none, and v1 a number far beyond any memory (on 64-bit kernels LONG_MAX
// bytes rounded down to a page), which counts as none from 2^62 bytes up.
bool sets_limit(Version version, std::string_view limit);

// The bytes that the group has room for: its limit less its usage, both
// of which take in its descendants, with the page cache that it could give
// back counted as room (memory.stat's file, v1's total_cache or else
// cache, each less the shared memory in it, which only swap could take);
// none where the usage is above that. Nothing where the group sets no
// limit or its files cannot be read as numbers.
std::optional<std::uint64_t> group_room(Version version, const GroupFiles& files);

// The tighter of two rooms, where nothing is no limit.
std::optional<std::uint64_t> tighter(std::optional<std::uint64_t> room,
                                     std::optional<std::uint64_t> other);

// Whether length bytes, in pages of page_size bytes, fit in room.
bool fits(std::optional<std::uint64_t> room, std::size_t length, std::size_t page_size);

// /proc/self/cgroup's line for the version's hierarchy, "0::/path" for
// v2 and "ID:...,memory,...:/path" for v1: its group's path, or nothing
// for a line of another hierarchy.
std::optional<std::string_view> group_path(Version version, std::string_view line);

// Where one line of /proc/self/mountinfo mounts the version's hierarchy
// (cgroup2, or cgroup with the memory controller): the mount point, with
// mountinfo's octal escapes still in it, and the group that is the
// mount's root. Nothing for another mount.
struct Mount
{
    std::string_view point;
    std::string_view root;
};
std::optional<Mount> hierarchy_mount(Version version, std::string_view line);

// The path of group, from /proc/self/cgroup, below the mount's root: empty
// for the root itself. Nothing for a group outside the root, or one whose
// path climbs out of it ("/.."), as a group outside a cgroup namespace's
// root is shown.
std::optional<std::string_view> below_root(const Mount& mount, std::string_view group);

} // namespace memory_groups
