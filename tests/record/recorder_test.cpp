// The recording's file: created only where allowed, written from its buffer
// without an allocation while the game plays, and a valid script however the
// program ends. Each case runs in a child process: the recorder is the
// program's one recording.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/script/script.h"
#include "platform/record/recorder.h"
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
                          if (!recorder_open(path.c_str(), false, message)) return -1L;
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

TEST_F(RecorderFile, ACrashLeavesTheBufferedLinesAndTheEnd) {
    const long changes = record_in_child([] {
        const long n = play_recorded(40);  // flushed once, at the start
        recorder_finish_async_safe();
        return n;
    });
    ASSERT_GT(changes, 0);
    sim::Script script;
    const std::string text = recorded_script(script);
    EXPECT_GE(static_cast<long>(script.events.size()) - 1, changes);
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 3), "at ") << "nothing after the end line";
}

struct OpenCase {
    const char* name;
    bool exists;
    bool force;
    bool in_missing_folder;
    bool opens;
    const char* message_has;
};

const OpenCase open_cases[] = {
    {"new_file", false, false, false, true, ""},
    {"existing_file_is_kept", true, false, false, false, "--force"},
    {"existing_file_with_force_is_replaced", true, true, false, true, ""},
    {"path_that_cannot_be_created", false, true, true, false, "cannot create"},
};

class RecorderOpen : public RecorderFile, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RecorderOpen, CreatesOnlyWhereAllowed) {
    const OpenCase& c = GetParam();
    const std::string path = c.in_missing_folder ? dir_ + "/missing/game.txt" : path_;
    if (c.exists) std::ofstream(path) << "an earlier game\n";
    long opened = -1;
    ASSERT_EQ(in_child(
                  [&] {
                      std::string message;
                      const bool ok = recorder_open(path.c_str(), c.force, message);
                      if (ok) recorder_finish_exit(0, false);
                      const bool told = !ok && message.find(c.message_has) != std::string::npos &&
                                        message.find(path) != std::string::npos;
                      return ok ? 1L : told ? 0L : -1L;
                  },
                  opened),
              0);
    EXPECT_EQ(opened, c.opens ? 1 : 0) << "-1: refused without naming the file and the cause";
    const std::string text = read_file(path);
    if (c.exists && !c.force) {
        EXPECT_EQ(text, "an earlier game\n");
    }
    if (c.opens) {
        EXPECT_EQ(text.find("an earlier game"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderOpen, ::testing::ValuesIn(open_cases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

}  // namespace
