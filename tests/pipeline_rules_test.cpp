// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The rules that tell the listing's readers, on made-up snapshots of the
// system, one row per way that shells and users build a pipeline.
#include "pipeline_rules.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The run, its shell and that shell's parent: the terminal emulator.
constexpr pid_t run = 100;
// The parent of a process unless its row says otherwise, and the nearer of the run's two
// ancestors.
constexpr pid_t shell = 50;
constexpr pid_t emulator = 10;
// The run leads its own process group, so a process that keeps the default group, 100, belongs to
// the job that is judged.
constexpr pid_t job = run;
// The shell leads the session, so the session's id is the shell's pid, 50.
constexpr pid_t session = shell;
// A process given this value shows the same command line as the shell, as a fork does until it
// executes a program. It must not be 0, which a row uses for "its own", nor equal the emulator's 2
// or any pid times 11.
constexpr std::uint64_t shells_line = 1;

// Inodes tie the ends together: two processes are on the same pipe when their ends carry the same
// number, so each channel needs one of its own. This is the pipe that the run writes into when the
// listing is not a socket.
constexpr Inode listing_pipe = 1000;
constexpr Inode second_pipe = 1001;
constexpr Inode third_pipe = 1002;
// Present in every snapshot, with the shell as a writer and the emulator as the reader, so every
// row also checks that this pipe alone does not spoil the verdict.
constexpr Inode sessions_pipe = 1003;
// The run's own end of a socket pair. Unlike a pipe, whose two ends share an inode, a reader holds
// a different one, 2001, and only the row's peers connect the two.
constexpr Inode listing_socket = 2000;
constexpr Inode peer_socket = 2001;
constexpr Inode second_socket = 2002;
constexpr Inode second_peer = 2003;

// The defaults describe a sleeping program with one thread that the shell started in the job, so a
// row names only what differs from that.
struct Process
{
    pid_t pid;
    pid_t parent = shell;
    pid_t group = job;
    char state = 'S';
    // Counts once the state is Z: with 2 threads a process whose leader has ended is still a
    // reader, with 1 it is gone.
    int threads = 1;
    // Each program's own, unless it is a fork of its parent.
    std::uint64_t command_line = 0;
    // False stands for a process whose descriptors could not be listed. In the job that makes the
    // run fall back, as it might hold any end; outside the job the rows expect it to be passed
    // over.
    bool descriptors_seen = true;
    // Makes a difference only together with the shell's command line: such a fork is looked at
    // again, while a program with a line of its own is judged by the ends that were seen.
    bool descriptors_moving = false;
};

// A pipe end that reads or writes, or a socket.
struct End
{
    pid_t pid;
    int fd;
    Inode inode;
    enum
    {
        reads,
        writes,
        socket,
    } how;
};

// A made-up system and the judgement expected of it. Designated initializers must follow the order
// of declaration, so moving a member here breaks the rows that name it.
struct Row
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    std::vector<Process> processes{};
    std::vector<End> ends{};
    Verdict verdict = Verdict::follow;
    Finding finding = Finding::readers_found;
    // In ascending order, because the test sorts the judged readers before it compares them. Left
    // empty, it demands that none be reported, which is what the rows that do not follow expect.
    std::vector<pid_t> readers{};
    // Not every ancestor that reads belongs here: the row with the emulator outside the session
    // has the finding ancestor_reads and still expects an empty list.
    std::vector<pid_t> reading_ancestors{};
    bool listing_is_socket = false;
    // One direction of a pair is enough for a reader to be found, as the chain of socket pairs
    // shows; the ksh93 row gives both.
    std::vector<SocketPeer> peers{};
    bool started_meanwhile = false;

    // GoogleTest finds this by the type of its argument and prints the row's name in a failure
    // instead of the bytes of the struct.
    friend void PrintTo(const Row& row, std::ostream* os)
    {
        *os << row.name;
    }
};

// Turns a row into the input of judge_pipeline. The run appears only as self and gets no process
// entry or end of its own, so a writer of the listing found among the ends is always someone else.
PipelineSnapshot snapshot_of(const Row& row)
{
    PipelineSnapshot snapshot;
    snapshot.self = run;
    snapshot.group = job;
    snapshot.session = session;
    snapshot.started_meanwhile = row.started_meanwhile;
    snapshot.listing = row.listing_is_socket ? Channel{ChannelKind::socket, listing_socket}
                                             : Channel{ChannelKind::pipe, listing_pipe};
    // Nearest ancestor first: the shell, then its parent.
    for (const pid_t ancestor : {shell, emulator}) {
        snapshot.ancestor_pids[snapshot.ancestor_count++] = ancestor;
    }
    // The shell in its own process group, and the emulator outside the
    // session, with the session's pipe that both write into, unless the row
    // has them otherwise.
    std::vector<Process> processes = row.processes;
    for (const Process& usual :
         {Process{.pid = shell, .parent = emulator, .group = shell, .command_line = shells_line},
          Process{.pid = emulator, .parent = 1, .group = emulator, .command_line = 2}}) {
        // The row's own entry wins. For the shell still building its pipeline the row brings pid
        // 50 in state R, so the sleeping shell is left out and only the emulator is added; two
        // entries for one pid would contradict each other.
        if (std::none_of(processes.begin(), processes.end(),
                         [&usual](const Process& p) { return p.pid == usual.pid; })) {
            processes.push_back(usual);
        }
    }
    for (const Process& p : processes) {
        ProcessEntry& entry = snapshot.process_entries[snapshot.process_count++];
        entry = {.pid = p.pid,
                 .parent = p.parent,
                 .group = p.group,
                 .session = p.pid == emulator ? 1 : session,
                 .state = p.state,
                 .threads = p.threads,
                 .started = static_cast<std::uint64_t>(p.pid) * 7,
                 .command_line =
                     p.command_line != 0 ? p.command_line : static_cast<std::uint64_t>(p.pid) * 11,
                 .descriptors_seen = p.descriptors_seen,
                 .descriptors_moving = p.descriptors_moving};
    }
    // These come before the row's ends and cannot be replaced by it, unlike the two usual
    // processes.
    std::vector<End> ends = {{shell, 2, sessions_pipe, End::writes},
                             {emulator, 5, sessions_pipe, End::reads}};
    ends.insert(ends.end(), row.ends.begin(), row.ends.end());
    for (const End& end : ends) {
        // A pipe end goes one way, while a socket is neither of the two excluded values and so
        // both reads and writes.
        snapshot.end_entries[snapshot.end_count++] = {
            .pid = end.pid,
            .fd = end.fd,
            .kind = end.how == End::socket ? ChannelKind::socket : ChannelKind::pipe,
            .inode = end.inode,
            .reads = end.how != End::writes,
            .writes = end.how != End::reads};
    }
    for (const SocketPeer& pair : row.peers) {
        snapshot.peer_entries[snapshot.peer_count++] = pair;
    }
    return snapshot;
}

// Each process of a pipeline takes the standard error that the session
// writes into.
std::vector<End> with_sessions_stderr(std::vector<End> ends, std::initializer_list<pid_t> pids)
{
    // Descriptor 2 is standard error. With 101 in the list, that reader gains a write end of pipe
    // 1003, which the emulator reads; followed like an ordinary output, it would lead to an
    // ancestor and a fall back.
    for (const pid_t pid : pids) {
        ends.push_back({pid, 2, sessions_pipe, End::writes});
    }
    return ends;
}

class Pipeline : public testing::TestWithParam<Row>
{
};

// Runs once for each row and compares the whole judgement, so a right verdict for the wrong reason
// still fails.
TEST_P(Pipeline, IsJudgedByItsRules)
{
    const Row& row = GetParam();
    const Judgement judgement = judge_pipeline(snapshot_of(row));
    EXPECT_EQ(judgement.verdict, row.verdict);
    EXPECT_EQ(judgement.finding, row.finding);
    std::vector<pid_t> readers;
    // The start time must come from the same entry as the pid, by the factor 7 that snapshot_of
    // uses: 707 for 101. Change both places together.
    for (const FollowedReader& reader : judgement.readers()) {
        readers.push_back(reader.pid);
        EXPECT_EQ(reader.started, static_cast<std::uint64_t>(reader.pid) * 7);
    }
    // The order in which readers are found is not part of the rules.
    std::sort(readers.begin(), readers.end());
    EXPECT_EQ(readers, row.readers);
    // Each with the end that it reads through, which the row gives it.
    std::vector<pid_t> ancestors;
    for (const ReadingAncestor& ancestor : judgement.reading_ancestors()) {
        ancestors.push_back(ancestor.pid);
        // Looks in the row's ends and not in the snapshot's, so the session's pipe that the
        // emulator always reads cannot pass for the answer. Where the shell runs the last part
        // itself, the end must be 1001, the pipe it reads, and not the listing's 1000.
        EXPECT_TRUE(std::any_of(row.ends.begin(), row.ends.end(),
                                [&ancestor](const End& end) {
                                    return end.pid == ancestor.pid && end.inode == ancestor.end &&
                                           end.how != End::writes;
                                }))
            << "ancestor " << ancestor.pid << " reads through " << ancestor.end;
    }
    // Compared unsorted, which matters once a row expects more than one ancestor.
    EXPECT_EQ(ancestors, row.reading_ancestors);
}

// Many rows are neighbours that differ in one property, which is then what decides. A reader in
// the shell's group is followed when it has its own command line, but looked at again when it
// still has the shell's. The shell's line alone does not delay the verdict either: a subshell in
// the job that holds just the listing's read end is followed. When a rule changes, keep both sides
// of such a pair.
const std::vector<Row> rows = {
    {.name = "a_plain_reader",
     .processes = {{.pid = 101}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "a_chain_to_a_pager",
     .processes = {{.pid = 101}, {.pid = 102}},
     .ends = {{101, 0, listing_pipe, End::reads},
              {101, 1, second_pipe, End::writes},
              {102, 0, second_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101, 102}},
    {.name = "its_standard_error_a_pipe_that_the_session_writes_into",
     .processes = {{.pid = 101}},
     .ends = with_sessions_stderr({{101, 0, listing_pipe, End::reads}}, {101}),
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "a_reader_that_the_shell_started_outside_the_job",
     .processes = {{.pid = 101, .group = shell}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "another_writer_of_the_job",
     .processes = {{.pid = 101}, {.pid = 102}},
     .ends = {{101, 0, listing_pipe, End::reads}, {102, 1, listing_pipe, End::writes}},
     .verdict = Verdict::fall_back,
     .finding = Finding::another_writer},
    {.name = "an_ancestor_that_reads_the_listing",
     .ends = {{shell, 5, listing_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::ancestor_reads,
     .reading_ancestors = {shell}},
    {.name = "a_shell_that_runs_a_part_itself",
     .processes = {{.pid = 101}},
     .ends = {{shell, 0, listing_pipe, End::reads}, {101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::ancestor_reads,
     .reading_ancestors = {shell}},
    {.name = "a_shell_that_runs_the_last_part_itself",
     .processes = {{.pid = 101}},
     .ends = {{101, 0, listing_pipe, End::reads},
              {101, 1, second_pipe, End::writes},
              {shell, 0, second_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::ancestor_reads,
     .reading_ancestors = {shell}},
    {.name = "an_ancestor_outside_the_session_that_reads",
     .ends = {{emulator, 7, listing_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::ancestor_reads},
    {.name = "an_ancestor_that_writes_after_the_run",
     .processes = {{.pid = 101}},
     .ends = {{shell, 1, listing_pipe, End::writes}, {101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::ancestor_writes},
    {.name = "a_shell_still_building_the_pipeline",
     .processes = {{.pid = shell,
                    .parent = emulator,
                    .group = shell,
                    .state = 'R',
                    .command_line = shells_line}},
     .ends = {{shell, 4, listing_pipe, End::reads}},
     .verdict = Verdict::look_again,
     .finding = Finding::ancestor_still_wiring},
    {.name = "a_fork_still_wiring_its_pipes",
     .processes = {{.pid = 101}, {.pid = 102, .command_line = shells_line}},
     .ends = {{101, 0, listing_pipe, End::reads},
              {101, 1, second_pipe, End::writes},
              {102, 4, second_pipe, End::reads},
              {102, 5, third_pipe, End::writes}},
     .verdict = Verdict::look_again,
     .finding = Finding::fork_still_wiring},
    {.name = "a_fork_that_has_yet_to_join_the_job",
     .processes = {{.pid = 101, .group = shell, .command_line = shells_line}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::look_again,
     .finding = Finding::fork_still_wiring},
    // bash's `argv_vettore 5 > >(sort)`: the reader's fork comes from the
    // fork that has since become the run, and holds both ends of the pipe
    // until it has put its read end in place.
    {.name = "a_fork_that_the_run_started_before_its_program",
     .processes = {{.pid = 101, .parent = run, .command_line = shells_line}},
     .ends = {{101, 5, listing_pipe, End::reads}, {101, 63, listing_pipe, End::writes}},
     .verdict = Verdict::look_again,
     .finding = Finding::fork_still_wiring},
    // Seen between its dup2 onto standard input and the close of the
    // descriptor that it moved: it holds the listing, but not as seen.
    {.name = "a_fork_caught_moving_its_descriptors",
     .processes = {{.pid = 101, .command_line = shells_line, .descriptors_moving = true}},
     .verdict = Verdict::look_again,
     .finding = Finding::fork_still_wiring},
    // A reader seen, and another started by the shell since the list of
    // processes was read, which may hold the end that the first one's
    // shell has already closed.
    {.name = "a_process_started_while_the_snapshot_was_taken",
     .processes = {{.pid = 101}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::look_again,
     .finding = Finding::started_meanwhile,
     .started_meanwhile = true},
    // A program that has started opens and closes what it likes.
    {.name = "a_reader_that_closes_a_file_while_it_is_seen",
     .processes = {{.pid = 101, .descriptors_moving = true}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "a_subshell_reader",
     .processes = {{.pid = 101, .command_line = shells_line}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "a_subshell_with_a_pipe_that_the_whole_session_inherited",
     .processes = {{.pid = 101, .command_line = shells_line}},
     .ends = {{shell, 8, third_pipe, End::writes},
              {101, 0, listing_pipe, End::reads},
              {101, 8, third_pipe, End::writes}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "a_leader_that_has_ended_with_its_threads_reading_on",
     .processes = {{.pid = 101, .state = 'Z', .threads = 2}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "a_reader_that_has_ended",
     .processes = {{.pid = 101, .state = 'Z'}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::no_reader},
    {.name = "another_users_process_in_the_job",
     .processes = {{.pid = 101}, {.pid = 102, .descriptors_seen = false}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::fall_back,
     .finding = Finding::descriptors_unseen},
    {.name = "another_users_process_outside_the_job",
     .processes = {{.pid = 101}, {.pid = 102, .group = shell, .descriptors_seen = false}},
     .ends = {{101, 0, listing_pipe, End::reads}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101}},
    {.name = "no_reader_to_be_seen", .verdict = Verdict::fall_back, .finding = Finding::no_reader},
    {.name = "a_socket_pair_as_ksh93_makes_them",
     .processes = {{.pid = 101}},
     .ends = {{101, 0, peer_socket, End::socket}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101},
     .listing_is_socket = true,
     .peers = {{listing_socket, peer_socket}, {peer_socket, listing_socket}}},
    {.name = "a_chain_of_socket_pairs",
     .processes = {{.pid = 101}, {.pid = 102}},
     .ends = {{101, 0, peer_socket, End::socket},
              {101, 1, second_socket, End::socket},
              {102, 0, second_peer, End::socket}},
     .verdict = Verdict::follow,
     .finding = Finding::readers_found,
     .readers = {101, 102},
     .listing_is_socket = true,
     .peers = {{listing_socket, peer_socket}, {second_socket, second_peer}}},
    {.name = "a_shell_that_reads_a_socket_itself",
     .ends = {{shell, 0, peer_socket, End::socket}},
     .verdict = Verdict::fall_back,
     .finding = Finding::ancestor_reads,
     .reading_ancestors = {shell},
     .listing_is_socket = true,
     .peers = {{listing_socket, peer_socket}}},
    {.name = "a_socket_whose_peer_is_not_known",
     .processes = {{.pid = 101}},
     .ends = {{101, 0, peer_socket, End::socket}},
     .verdict = Verdict::fall_back,
     .finding = Finding::socket_without_peer,
     .listing_is_socket = true},
};

// The parameter's name replaces the running number, giving
// Snapshots/Pipeline.IsJudgedByItsRules/a_plain_reader, which can be picked with a filter and
// survives a reordering of the rows.
INSTANTIATE_TEST_SUITE_P(Snapshots, Pipeline, testing::ValuesIn(rows),
                         [](const auto& row) { return std::string(row.param.name); });

// More readers than can be followed, and a snapshot that did not hold the
// whole session: the readers cannot all be followed.
TEST(Snapshot, BeyondItsBoundsFallsBack)
{
    Row many{.name = "many", .verdict = Verdict::fall_back, .finding = Finding::too_many};
    // Runs one time more than the limit: were it 4, the pids would go from 101 to 105, five
    // readers. The cast keeps the comparison between signed values.
    for (pid_t pid = 101; pid < 101 + static_cast<pid_t>(Judgement::most_readers) + 1; ++pid) {
        many.processes.push_back({.pid = pid});
        // All of them read the listing directly, as plain programs of the job, so nothing but
        // their number can cause the finding.
        many.ends.push_back({pid, 0, listing_pipe, End::reads});
    }
    EXPECT_EQ(judge_pipeline(snapshot_of(many)).finding, Finding::too_many);

    // The same system as a_plain_reader, which is followed, so the flag set below is the only
    // cause of the other verdict.
    PipelineSnapshot incomplete = snapshot_of({.name = "one",
                                               .processes = {{.pid = 101}},
                                               .ends = {{101, 0, listing_pipe, End::reads}},
                                               .verdict = Verdict::follow,
                                               .finding = Finding::readers_found});
    // Set on the finished snapshot, as a row has no member for it.
    incomplete.incomplete = true;
    const Judgement judgement = judge_pipeline(incomplete);
    EXPECT_EQ(judgement.verdict, Verdict::fall_back);
    // Process 101 was seen reading, yet it must not be handed out: a partial list could pass for
    // the full one.
    EXPECT_EQ(judgement.readers().size(), 0U);
}

} // namespace
