// A script's limits. Its size, 64 MiB: a script of exactly that size is read
// whole, one byte more is refused with the limit named, from a file and from
// standard input alike. Its times, up to 1,000 hours: the last millisecond
// of the thousandth hour may be named, the next one not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/script/script.h"
#include "machine/script/script_file.h"
#include "shared/quoted.h"

namespace {

constexpr std::size_t LIMIT = std::size_t{64} * 1024 * 1024;

class ScriptFileSize : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/ochimono-script-file-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A script of comment lines, size bytes long.
    std::string script_of(std::size_t size) {
        const std::string path = dir_ + "/" + std::to_string(size) + ".txt";
        std::string line(1023, '#');
        line += '\n';
        std::ofstream out(path, std::ios::binary);
        std::size_t left = size;
        for (; left >= line.size(); left -= line.size()) out << line;
        out << std::string(left, '#');
        return path;
    }

    // Reads path as "-" would, with the file as standard input.
    bool read_as_stdin(const std::string& path, std::string& text, std::string& error) {
        const int saved = dup(STDIN_FILENO);
        const int fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        dup2(fd, STDIN_FILENO);
        close(fd);
        const bool ok = read_script_file("-", text, error);
        dup2(saved, STDIN_FILENO);
        close(saved);
        return ok;
    }

    std::string dir_;
};

TEST_F(ScriptFileSize, ExactlyTheLimitIsReadAndOneByteMoreIsRefused) {
    for (const bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "standard input" : "a file");
        for (const std::size_t size : {LIMIT, LIMIT + 1}) {
            SCOPED_TRACE(size);
            const std::string path = script_of(size);
            ASSERT_EQ(std::filesystem::file_size(path), size);
            std::string text, error;
            const bool ok = from_stdin ? read_as_stdin(path, text, error) : read_script_file(path, text, error);
            if (size == LIMIT) {
                EXPECT_TRUE(ok) << error;
                EXPECT_EQ(text.size(), LIMIT);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(error, (from_stdin ? std::string("standard input") : quoted_path(path)) +
                                     " is larger than a script may be (64 MiB)");
            }
            std::filesystem::remove(path);
        }
    }
}

TEST(ScriptTimes, UpToAThousandHours) {
    const std::string thousand_hours = std::to_string(std::int64_t{1000} * 60 * 60 * 1000);
    const std::string one_more = std::to_string(std::int64_t{1000} * 60 * 60 * 1000 + 1);
    for (const std::string& line : {"at " + thousand_hours + " dump\n", "at " + thousand_hours + " down left\n",
                                    "at " + thousand_hours + " end\n"}) {
        sim::Script script;
        std::string error;
        EXPECT_TRUE(sim::parse_script(line, script, error)) << line << error;
        EXPECT_EQ(std::to_string(script.last_time), thousand_hours) << line;
    }
    sim::Script script;
    std::string error;
    EXPECT_FALSE(sim::parse_script("at " + one_more + " dump\n", script, error));
    EXPECT_EQ(error,
              "line 1: '" + one_more + "' is not a time in milliseconds up to " + thousand_hours + " (1,000 hours)");
}

}  // namespace
