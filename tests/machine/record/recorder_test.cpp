// The recording's file: created only where allowed, written from its buffer
// without an allocation while the game plays, and a valid script however the
// program ends. Each case runs in a child process: the recorder is the
// program's one recording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "machine/record/recorder.h"
#include "machine/script/script.h"
#include "shared/quoted.h"
#include "support/allocation_count.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class RecorderFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/ochimono-recorder-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/game.txt";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs body in a child; returns its exit status and the number it reports.
    int in_child(const std::function<long()>& body, long& report) {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const long value = body();
            const ssize_t n = write(fds[1], &value, sizeof value);
            _exit(n == sizeof value ? 0 : 1);
        }
        close(fds[1]);
        report = -1;
        if (read(fds[0], &report, sizeof report) != sizeof report) report = -1;
        close(fds[0]);
        int raw = 0;
        waitpid(pid, &raw, 0);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // A recording into path_ in a child: opened, `time 1234`, then play,
    // whose number comes back (-1 when the file did not open).
    long record_in_child(const std::function<long()>& play) {
        const std::string path = path_;
        long report = -1;
        EXPECT_EQ(in_child(
                      [&] {
                          std::string message;
                          if (!recorder_open(path.c_str(), false, "ochimono-test 0", message)) return -1L;
                          recorder_started();
                          recorder_calendar(1234);
                          return play();
                      },
                      report),
                  0);
        return report;
    }

    // The recording, which must be a script that ends with `end`.
    std::string recorded_script(sim::Script& script) {
        const std::string text = read_file(path_);
        std::string error;
        EXPECT_TRUE(sim::parse_script(text, script, error)) << error;
        EXPECT_FALSE(script.events.empty());
        if (!script.events.empty()) {
            EXPECT_EQ(script.events.back().kind, sim::EventKind::end);
        }
        return text;
    }

    std::string dir_, path_;
};

// A long game's worth of wake-ups: ticks, changes between ticks, and more
// lines than the buffer holds.
long play_recorded(int wakeups) {
    long changes = 0;
    KeyBits keys = 0;
    for (int i = 0; i < wakeups; ++i) {
        const bool tick = i % 3 != 0;
        recorder_woke(tick ? 1 : 0, 1, 1, (i % 10) * 1'000'000);
        const KeyBits next = (i % 7 == 0) ? static_cast<KeyBits>((keys + 5) % 64) : keys;
        if (recorder_sample(next) && next != keys) {
            ++changes;
            keys = next;
        }
        if (i % 50 == 0) recorder_flush();
    }
    return changes;
}

TEST_F(RecorderFile, PlayAllocatesNothingAndTheFileIsTheScriptOfIt) {
    const long changes = record_in_child([] {
        allocation_count::start();
        const long n = play_recorded(6000);
        const long allocations = allocation_count::stop();
        recorder_finish_exit(0, false);
        return allocations == 0 ? n : -2L;
    });
    ASSERT_GT(changes, 100) << "-2: allocations while recording";

    sim::Script script;
    const std::string text = recorded_script(script);
    EXPECT_EQ(script.calendar, 1234);
    // Each change is one line at least, two when keys go down and up at once.
    EXPECT_GE(static_cast<long>(script.events.size()) - 1, changes);
    EXPECT_LE(static_cast<long>(script.events.size()) - 1, 2 * changes);
    EXPECT_NE(text.find("\n# exit 0\n# timer free\n"), std::string::npos);
}

// The page's recording, in memory: its store is reserved up front, so play
// allocates nothing; at any moment it reads as a recording cut there, while
// it goes on; once its store is full it stops at a whole line, as on a full
// disk. The child writes what it read into files for the checks.
TEST_F(RecorderFile, InMemoryPlayAllocatesNothingAndReadsAsACutUntilItEnds) {
    struct Case {
        std::size_t reserve;
        bool fills;
    };
    for (const Case c : {Case{1 << 20, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.reserve);
        const std::string during = dir_ + "/during.txt", whole = dir_ + "/whole.txt";
        long report = -1;
        ASSERT_EQ(in_child(
                      [&] {
                          recorder_open_memory("ochimono-test 0", c.reserve);
                          recorder_started();
                          recorder_calendar(1234);
                          allocation_count::start();
                          play_recorded(3000);
                          const long allocations = allocation_count::stop();
                          std::ofstream(during) << recorder_snapshot();
                          play_recorded(100);
                          recorder_finish_exit(0, false);
                          std::ofstream(whole) << recorder_snapshot();
                          return allocations;
                      },
                      report),
                  0);
        EXPECT_EQ(report, 0) << "allocations while recording";
        const std::string a = read_file(during), b = read_file(whole);
        sim::Script script;
        std::string error;
        ASSERT_TRUE(sim::parse_script(b, script, error)) << error;
        EXPECT_TRUE(b.starts_with("recording 1 ochimono-test 0\n"));
        if (c.fills) {
            // Cut at a whole line, no `end`: both reads are the same store.
            EXPECT_EQ(a, b);
            EXPECT_LE(b.size(), c.reserve);
            EXPECT_TRUE(b.ends_with("\n"));
            EXPECT_TRUE(sim::recording_cut(script));
            continue;
        }
        EXPECT_NE(a.find(" end\n# ochimono-sim ends this recording with:\n"), std::string::npos);
        EXPECT_TRUE(a.ends_with("# exit none\n"));
        // The recording went on after it was read: the read is its beginning.
        const std::string lines = a.substr(0, a.rfind("\nat ") + 1);
        EXPECT_TRUE(b.starts_with(lines));
        EXPECT_GT(b.size(), a.size());
        EXPECT_TRUE(b.ends_with("# exit 0\n# timer free\n"));
        EXPECT_FALSE(sim::recording_cut(script));
    }
}

TEST_F(RecorderFile, ACrashLeavesTheBufferedLinesAndTheEnd) {
    const long changes = record_in_child([] {
        const long n = play_recorded(40);  // flushed once, at the start
        recorder_cut_async_safe();
        return n;
    });
    ASSERT_GT(changes, 0);
    sim::Script script;
    const std::string text = recorded_script(script);
    EXPECT_GE(static_cast<long>(script.events.size()) - 1, changes);
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 3), "at ") << "nothing after the end line";
}

// The `end` line: 1 ms after the runner's last wake-up (at 50 here, where
// the game acted without a change), after every other line, and followed by
// nothing but the comments of what the runner prints at the end.
TEST_F(RecorderFile, TheEndLineComesJustAfterTheLastWakeUp) {
    struct Case {
        const char* way_out;
        void (*finish)();
        const char* dump_header;  // of the runner's last dump, in the comments
        const char* last_comments;
    } cases[] = {
        {"exit 0", [] { recorder_finish_exit(0, false); }, "\n# @ 50\n", "\n# exit 0\n# timer free\n"},
        {"exit 1", [] { recorder_finish_exit(1, true); }, "\n# @ 51\n", "\n# exit none\n"},
        {"a signal", [] { recorder_cut(); }, "\n# @ 51\n", "\n# exit none\n"},
        {"a crash", [] { recorder_cut_async_safe(); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way_out);
        std::remove(path_.c_str());
        const auto finish = c.finish;
        record_in_child([finish] {
            recorder_woke(3, 5, 1, 0);  // the third tick, which the game waited for
            recorder_sample(KEY_LEFT);
            recorder_woke(2, 2, 1, 0);  // two ticks on: the next step, no change
            recorder_sample(KEY_LEFT);
            recorder_woke(0, 1, 1, 4'000'000);  // between ticks, no change: the runner never sees it
            recorder_sample(KEY_LEFT);
            finish();
            return 0L;
        });
        sim::Script script;
        const std::string text = recorded_script(script);
        ASSERT_EQ(script.events.size(), 2u) << text;
        EXPECT_EQ(script.events[0].time, 30);
        EXPECT_EQ(script.events[1].time, 51);
        const std::size_t end = text.find("\nat 51 end\n");
        ASSERT_NE(end, std::string::npos) << text;
        const std::string after = text.substr(end + 10);  // from the end line's newline on
        const std::string tail = c.last_comments;
        EXPECT_NE(after.find(c.dump_header), std::string::npos) << after.substr(0, 80);
        EXPECT_EQ(after.substr(after.size() - std::min(after.size(), tail.size())), tail);
        if (tail.empty()) {
            EXPECT_EQ(after, "\n");
        }
        for (std::size_t line = 1; line < after.size(); line = after.find('\n', line) + 1)
            ASSERT_EQ(after[line], '#') << after.substr(line, 40);
    }
}

// What a path holds once the run is over.
enum class Left { earlier_game, recording, nothing };

// The file there before: far larger than any recording a case makes, so that
// one written over it without emptying it first leaves its tail behind.
const std::string earlier_game = [] {
    std::string text;
    while (text.size() < 200000) text += "an earlier game\n";
    return text;
}();

struct OpenCase {
    const char* name;
    bool exists;
    bool force;
    bool in_missing_folder;
    bool starts;  // the front end comes up; else the run is discarded
    bool opens;
    const char* message_has;
    Left left;
};

// Shows the case in test listings by its name instead of dumping its bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase open_cases[] = {
    {"new_file", false, false, false, true, true, "", Left::recording},
    {"existing_file_is_kept", true, false, false, true, false, "--force", Left::earlier_game},
    {"existing_file_with_force_is_replaced", true, true, false, true, true, "", Left::recording},
    {"path_that_cannot_be_created", false, true, true, true, false, "cannot create", Left::nothing},
    {"new_file_of_a_run_that_does_not_start_goes", false, false, false, false, true, "", Left::nothing},
    {"existing_file_with_force_outlives_a_run_that_does_not_start", true, true, false, false, true, "",
     Left::earlier_game},
};

class RecorderOpen : public RecorderFile, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RecorderOpen, CreatesOnlyWhereAllowed) {
    const OpenCase& c = GetParam();
    const std::string path = c.in_missing_folder ? dir_ + "/missing/game.txt" : path_;
    if (c.exists) std::ofstream(path) << earlier_game;
    long opened = -1;
    ASSERT_EQ(in_child(
                  [&] {
                      std::string message;
                      const bool ok = recorder_open(path.c_str(), c.force, "ochimono-test 0", message);
                      if (ok && c.starts) {
                          recorder_started();
                          recorder_finish_exit(0, false);
                      } else if (ok) {
                          recorder_discard(path.c_str());
                      }
                      const bool told = !ok && message.find(c.message_has) != std::string::npos &&
                                        message.find(quoted_path(path)) != std::string::npos;
                      return ok ? 1L : told ? 0L : -1L;
                  },
                  opened),
              0);
    EXPECT_EQ(opened, c.opens ? 1 : 0) << "-1: refused without naming the file and the cause";
    const bool there = access(path.c_str(), F_OK) == 0;
    const std::string text = read_file(path);
    switch (c.left) {
    case Left::earlier_game:
        EXPECT_TRUE(text == earlier_game)
            << "the earlier file is now " << text.size() << " bytes: " << text.substr(0, 80);
        break;
    case Left::recording: {
        EXPECT_EQ(text.rfind("recording 1 ochimono-test 0\n", 0), 0u) << text.substr(0, 80);
        EXPECT_EQ(text.find("an earlier game"), std::string::npos)
            << "the earlier file's text is left after the recording, from byte " << text.find("an earlier game");
        sim::Script script;
        std::string error;
        EXPECT_TRUE(sim::parse_script(text, script, error)) << error;
        break;
    }
    case Left::nothing: EXPECT_FALSE(there); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderOpen, ::testing::ValuesIn(open_cases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// A file that another game records into (its lock held here), and a
// symbolic link to nothing: refused with or without --force, saying why,
// and left as they were.
TEST_F(RecorderFile, AFileInUseAndALinkToNothingAreRefused) {
    struct Case {
        const char* name;
        bool link_to_nothing;
        bool force;
        const char* message_has;
    };
    const Case cases[] = {
        {"in use", false, false, " is being recorded by another game"},
        {"in use, --force", false, true, " is being recorded by another game"},
        {"a link to nothing", true, false, " is a symbolic link to nothing"},
        {"a link to nothing, --force", true, true, " is a symbolic link to nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path_.c_str());
        const std::string target = dir_ + "/nowhere";
        int held = -1;
        if (c.link_to_nothing) {
            ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
        } else {
            std::ofstream(path_) << earlier_game;
            held = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        std::string message;
        long told = -1;
        ASSERT_EQ(in_child(
                      [&] {
                          if (recorder_open(path_.c_str(), c.force, "ochimono-test 0", message)) return 1L;
                          return message == quoted_path(path_) + c.message_has ? 0L : 2L;
                      },
                      told),
                  0);
        EXPECT_EQ(told, 0) << "1: opened; 2: refused with other words";
        if (c.link_to_nothing) {
            EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link's target was created";
        } else {
            EXPECT_TRUE(read_file(path_) == earlier_game) << "the file in use was changed";
            close(held);
        }
    }
}

// A recording whose writes fail: the game goes on, the file keeps the whole
// lines written before, and the program's exit says so with status 4.
struct Ended {
    int status = -1;
    std::string err;
};

// Records a game of 6000 wake-ups into path in a child that ends as the
// program's way out does (front_end.h); midway runs midway().
Ended record_and_exit(const std::string& path, bool force, const std::function<void()>& midway) {
    int fds[2];
    Ended ended;
    if (pipe(fds) != 0) return ended;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        std::string message;
        if (!recorder_open(path.c_str(), force, "ochimono-test 0", message)) _exit(99);
        recorder_started();
        recorder_calendar(1234);
        play_recorded(3000);
        midway();
        play_recorded(3000);
        recorder_finish_exit(0, false);
        // The program's way out: the report once the terminal is back, and its status.
        std::exit(recorder_report_incomplete() ? RECORDING_INCOMPLETE_STATUS : 0);
    }
    close(fds[1]);
    char block[4096];
    for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;) ended.err.append(block, static_cast<std::size_t>(n));
    close(fds[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ended;
}

void expect_incomplete(const Ended& ended, const std::string& path, const char* reason, std::int64_t stops_at) {
    EXPECT_EQ(ended.status, RECORDING_INCOMPLETE_STATUS) << ended.err;
    EXPECT_EQ(ended.err, "ochimono-test: the recording " + quoted_path(path) + " is incomplete (cannot write it: " +
                             reason + "); it stops at " + std::to_string(stops_at) + " ms of virtual time\n");
}

TEST_F(RecorderFile, DeviceFullAndAFileRemovedMidGameAreReportedAtTheEnd) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    expect_incomplete(record_and_exit("/dev/full", true, [] {}), "/dev/full", "No space left on device", 0);

    const std::string path = path_;
    const Ended ended = record_and_exit(path, false, [&] {
        recorder_flush();
        unlink(path.c_str());
    });
    EXPECT_EQ(ended.status, RECORDING_INCOMPLETE_STATUS);
    EXPECT_NE(ended.err.find("is incomplete (cannot write it: No such file or directory)"), std::string::npos)
        << ended.err;
}

// A filesystem of a few pages of its own, attached to no folder: a tmpfs
// made with fsopen(2) and fsmount(2), reached through its descriptor's path
// in /proc. Only root can, but it needs no mount point and no mount
// namespace, so it is made in a chroot or a container as well.
class RecorderFullDisk : public RecorderFile {
protected:
    void SetUp() override {
        RecorderFile::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "making a filesystem needs root";
        const int fs = fsopen("tmpfs", FSOPEN_CLOEXEC);
        ASSERT_GE(fs, 0) << "fsopen(\"tmpfs\"): " << std::strerror(errno);
        const bool made = fsconfig(fs, FSCONFIG_SET_STRING, "size", "64k", 0) == 0 &&
                          fsconfig(fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0 &&
                          (mount_ = fsmount(fs, FSMOUNT_CLOEXEC, 0)) >= 0;
        const int error = errno;
        close(fs);
        ASSERT_TRUE(made) << "a tmpfs of 64k: " << std::strerror(error);
        small_ = "/proc/self/fd/" + std::to_string(mount_);
    }
    void TearDown() override {
        if (mount_ >= 0) close(mount_);  // the last reference: the filesystem goes with it
        RecorderFile::TearDown();
    }

    // Fills the filesystem, then frees room bytes of it.
    void fill_but(off_t room) {
        const int fd = open((small_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        char block[4096] = {};
        off_t size = 0;
        for (ssize_t n; (n = write(fd, block, sizeof block)) > 0;) size += n;
        ASSERT_EQ(ftruncate(fd, size - room), 0);
        close(fd);
    }

    std::string small_;
    int mount_ = -1;
};

TEST_F(RecorderFullDisk, AlreadyFullOrFillingDuringTheGameKeepsWholeLines) {
    const std::string ref_path = dir_ + "/ref.txt";
    ASSERT_EQ(record_and_exit(ref_path, false, [] {}).status, 0);
    const std::string reference = read_file(ref_path);

    struct Case {
        const char* name;
        off_t room;  // free at the start
    } cases[] = {{"already full", 0}, {"filling in the middle of the game", 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = small_ + "/game.txt";
        std::remove(path.c_str());
        std::remove((small_ + "/filler").c_str());
        fill_but(c.room);
        const Ended ended = record_and_exit(path, false, [] {});
        const std::string text = read_file(path);
        // Whole lines of the game as far as they went, and no end: a recording cut there.
        EXPECT_EQ(reference.compare(0, text.size(), text), 0) << "not the start of the game's recording";
        EXPECT_TRUE(text.empty() || text.back() == '\n')
            << text.substr(text.size() - std::min<std::size_t>(40, text.size()));
        sim::Script script;
        std::string error;
        ASSERT_TRUE(sim::parse_script(text, script, error)) << error;
        if (c.room > 0) {
            EXPECT_GT(text.size(), 4096u);
            EXPECT_TRUE(sim::recording_cut(script));
        } else {
            EXPECT_EQ(text, "");
        }
        expect_incomplete(ended, path, "No space left on device", script.last_time);
    }
}

}  // namespace
