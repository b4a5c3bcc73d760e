// The title screen, the play screen it draws, its ways out, and the scenario
// runner's own contract (bad scripts, runaway runs), through ochimono-sim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scenario/sim_runner.h"

namespace {

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::vector<long> dump_times(const SimRun& r) {
    std::vector<long> times;
    for (const SimDump& d : r.dumps) times.push_back(d.time);
    return times;
}

// The play screen, row by row, as the dump shows it: full-width characters
// once, columns 8 to 71 holding the panel, the well and the NEXT box.
std::string expected_play_row(int row) {
    const std::string bar = "\u2015", square = "\u25A1", fs = "\u3000";
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    std::string panel;
    switch (row) {
    case 7:
    case 22: panel = " +" + repeat(bar, 8) + "+ "; break;
    case 9: panel = " |" + fs + "SCORE " + repeat(fs, 4) + "| "; break;
    case 12: panel = " |" + fs + "HI-SCORE" + repeat(fs, 3) + "| "; break;
    case 13: panel = " |" + repeat(fs, 4) + " 50000" + fs + "| "; break;
    case 16: panel = " |" + fs + "LEVEL " + repeat(fs, 4) + "| "; break;
    case 18: panel = " |" + fs + "LINE" + repeat(fs, 5) + "| "; break;
    case 20: panel = " |" + fs + "NEXT" + repeat(fs, 5) + "| "; break;
    default: panel = row > 7 && row < 22 ? " |" + repeat(fs, 8) + "| " : spaces(20);
    }
    std::string well;
    if (row == 2)
        well = " +" + repeat(bar, 2) + "-+" + repeat(square, 4) + "+-" + repeat(bar, 2) + "+ ";
    else if (row == 23)
        well = " +" + repeat(bar, 10) + "+ ";
    else
        well = " |" + repeat(square, 10) + "| ";
    std::string box;
    if (row == 2 || row == 8)
        box = " +" + repeat(bar, 6) + "+ ";
    else if (row == 3)
        box = " |    NEXT    | ";
    else if (row > 3 && row < 8)
        box = " |" + repeat(fs, 6) + "| ";
    else
        box = spaces(16);
    return spaces(8) + panel + spaces(2) + well + spaces(2) + box + spaces(8);
}

TEST(TitleScreen, SpaceDrawsThePlayScreen) {
    const SimRun r = run_sim("at 100 down space\nat 150 up space\nat 105 dump\nat 3000 end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.dumps.empty());
    const SimDump& d = r.dumps.front();  // right after Space
    for (int row : {0, 1, 24}) EXPECT_EQ(d.rows[row], spaces(80)) << row;
    // The game blanks the preview rows with plain spaces as soon as it starts.
    auto blank_preview = [](std::string row) {
        for (std::size_t p; (p = row.find("\u3000")) != std::string::npos;) row.replace(p, 3, "  ");
        return row;
    };
    for (int row = 2; row <= 23; ++row) {
        if (row == 5 || row == 6)
            EXPECT_EQ(blank_preview(d.rows[row]), blank_preview(expected_play_row(row))) << "row " << row;
        else
            EXPECT_EQ(d.rows[row], expected_play_row(row)) << "row " << row;
    }
    for (int row = 3; row <= 22; ++row)
        for (int c = 32; c <= 51; ++c) ASSERT_EQ(d.attr(row, c), 0x0F) << row << "," << c;
    for (int c = 38; c <= 45; ++c) EXPECT_EQ(d.attr(2, c), 0x00) << c;
    for (int c : {30, 31, 32, 36, 37, 46, 53, 56, 71}) EXPECT_EQ(d.attr(2, c), 0x07) << c;
    for (int c = 8; c <= 27; ++c) EXPECT_EQ(d.attr(13, c), 0x07) << c;
    EXPECT_EQ(d.cursor.substr(d.cursor.size() - 6), "hidden");
}

TEST(TitleScreen, NoticeAndHelpTextRunFromTheTop) {
    const SimRun r = run_sim("at 500 dump\nat 600 down q\n");
    ASSERT_EQ(r.dumps.size(), 2u) << r.out << r.err;
    const SimDump& d = r.dumps.front();
    EXPECT_EQ(d.rows[0], spaces(80));
    EXPECT_EQ(d.rows[1], "ochimono: a falling-block puzzle in text" + spaces(40));
    EXPECT_EQ(d.rows[2], spaces(80));
    // The help text in full, each row with the columns its bytes take (its
    // length less CR LF). After each key's colon the text begins ten columns in.
    const struct {
        int row;
        const char* text;
        int columns;
    } help[] = {
        {3, "〜 遊びかた 〜", 14},
        {4, "←→:     落ちてくるﾌﾞﾛｯｸを動かす", 33},
        {5, "↓:       落ちてくるﾌﾞﾛｯｸを下へ落とす", 37},
        {6, "↑/ｽﾍﾟｰｽ: 落ちてくるﾌﾞﾛｯｸを左回転させる", 39},
        {7, "Q:        ｹﾞｰﾑを終了する", 24},
        {8, "※ｹﾞｰﾑ中は CTRL + C 等､ 一切効きません｡", 39},
        {9, "  ｹﾞｰﾑを終了する場合は'Q'ｷｰを押して下さい｡", 42},
        {10, "", 0},
        {11, "＝＝\u3000ｽﾍﾟｰｽｷｰを押すとｹﾞｰﾑを開始します\u3000＝＝", 43},
    };
    for (const auto& h : help) EXPECT_EQ(d.rows[h.row], h.text + spaces(80 - h.columns)) << "row " << h.row;
    EXPECT_EQ(d.cursor, "cursor 12 0 shown");
}

TEST(TitleScreen, QEndsTheProgramLeavingTheTextAndNoTimer) {
    for (const char* script : {"at 600 down q\n", "at 600 down space q\n", "at 600 down q\nat 600 down space\n"}) {
        const SimRun r = run_sim(script);
        EXPECT_EQ(r.status, 0) << script << r.err;
        EXPECT_EQ(r.exit_line, "exit 0") << script;
        EXPECT_EQ(r.timer_line, "timer free") << script;
        ASSERT_FALSE(r.dumps.empty());
        EXPECT_EQ(r.last().rows[1].substr(0, 8), "ochimono");
        EXPECT_EQ(r.last().cursor, "cursor 12 0 shown") << script;  // no cursor move, display untouched
        EXPECT_EQ(r.last().time, 610) << script;                    // the interval left running ends at the next tick
    }
}

TEST(TitleScreen, OtherKeysAndReleasesDoNotLeaveIt) {
    const SimRun r = run_sim("at 100 down left\nat 200 up left\nat 250 other\nat 3000 dump\nat 3000 end\n");
    EXPECT_EQ(r.exit_line, "exit none");
    EXPECT_TRUE(r.timer_line.empty());
    ASSERT_EQ(r.dumps.size(), 2u);
    EXPECT_EQ(r.dumps[0].rows[1], r.dumps[1].rows[1]);
    EXPECT_EQ(r.dumps[1].header, "@ 3000");
    EXPECT_EQ(r.dumps[0].rows[11].substr(0, 6), "\uFF1D\uFF1D");
}

TEST(AbnormalEnd, RefusedTimerEndsWithMessageAndStatusOne) {
    struct Case {
        const char* script;
        const char* timer;
    } cases[] = {
        {"fail register 1\n", "timer free"},                     // the title's first wait
        {"at 600 down q\nfail cancel 1\n", "timer registered"},  // the quit's last wait
    };
    for (const Case& c : cases) {
        const SimRun r = run_sim(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.exit_line, "exit 1") << c.script;
        EXPECT_EQ(r.timer_line, c.timer) << c.script;
        ASSERT_FALSE(r.dumps.empty());
        EXPECT_EQ(r.last().rows[21],
                  "\uFF8C\uFF9F\uFF9B\uFF78\uFF9E\uFF97\uFF91\u306F\u7570\u5E38\u7D42\u4E86\u3057\u307E\u3057\u305F"
                  "\uFF61" +
                      spaces(80 - 26))
            << c.script;
        EXPECT_EQ(r.last().cursor, "cursor 22 0 shown") << c.script;
    }
}

TEST(ScenarioRunner, BadScriptsRunNothing) {
    struct Case {
        const char* script;
        const char* says;
    } cases[] = {
        {"at 100 down space\nat x dump\n", "line 2"},
        {"# fine\nat 100 down shift\n", "line 2: unknown key 'shift'"},
        {"at 100 jump\n", "line 1: unknown action 'jump'"},
        {"at -5 dump\n", "line 1"},
        {"time soon\n", "line 1"},
        {"fail register 0\n", "line 1"},
        {"fail open 1\n", "line 1"},
        {"\n\nwait 100\n", "line 3: unknown command 'wait'"},
        {"at 100 down\n", "line 1"},
        {"at 100 dump now\n", "line 1"},
        {"at 99999999999999999999999 dump\n", "line 1"},
        {"at 3600000001 dump\n", "line 1: '3600000001' is not a time"},
        {"at 1125899906842624 down left\n", "line 1: '1125899906842624' is not a time"},
        // Format 1 alone is read: the formats before it as well as after.
        {"recording 2 ochimono 9.0.0\nat 100 end\n",
         "line 1: a recording of format '2', which this program cannot read (it reads format 1)"},
        {"recording 0 ochimono 0.1.0\nat 100 end\n",
         "line 1: a recording of format '0', which this program cannot read (it reads format 1)"},
        {"recording\n", "line 1: 'recording' needs the format's number"},
        {"time 5\nrecording 1 ochimono 1.0.0\n", "line 2: 'recording' comes first"},
        {"recording 1 a\nrecording 1 b\n", "line 2: 'recording' comes first"},
        {"at 100 down left\xEF\xBB\xBF\n", "line 1: unknown key 'left\xEF\xBB\xBF'"},  // a mark only at the start
        // A line is refused at its first bad word, whatever follows.
        {"at 100 down left shift ctrl\n", "line 1: unknown key 'shift'"},
        {"a a a a a a a a\n", "line 1: unknown command 'a'"},
        {"at soon jump\n", "line 1: 'soon' is not a time"},
        {"fail register 5 6\n", "line 1: expected 'fail register N' or 'fail cancel N'"},
        {"time 5 6\n", "line 1: 'time' takes one number of seconds"},
        {"at 100\n", "line 1: 'at' needs a time and an action"},
    };
    for (const Case& c : cases) {
        const SimRun r = run_sim(c.script);
        EXPECT_EQ(r.status, 2) << c.script;
        EXPECT_EQ(r.out, "") << c.script;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.script << " gave: " << r.err;
    }
}

// A bad word is quoted by its first few dozen bytes, its control characters
// escaped: one short line, whatever the word.
TEST(ScenarioRunner, BadWordsAreQuotedShortAndEscaped) {
    const std::string huge(10'000'000, '7');
    struct Case {
        std::string script;
        std::string says;
    } cases[] = {
        {"at " + huge + " dump\n", "line 1: '77777777777777777777777777777777'... is not a time"},
        {"at 100 down le" + std::string(1, '\0') + "ft\n", "line 1: unknown key 'le\\x00ft' (left"},
        {"at 100 \x1b[2Jjump\n", "line 1: unknown action '\\x1b[2Jjump'"},
        {"at 100 down " + std::string(40, 'x') + "\u00e9\n", "line 1: unknown key '" + std::string(32, 'x') + "'..."},
        {"at 100 down " + std::string(31, 'x') + "\u00e9\n", "line 1: unknown key '" + std::string(31, 'x') + "'..."},
    };
    for (const Case& c : cases) {
        const SimRun r = run_sim(c.script);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 200u);
        EXPECT_EQ(r.err.find('\0'), std::string::npos);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line";
    }
}

TEST(ScenarioRunner, AByteOrderMarkAndTheRecordingLineStartAScript) {
    for (const char* script : {"\xEF\xBB\xBF"
                               "at 500 end\n",
                               "\xEF\xBB\xBF"
                               "recording 1 ochimono 1.0.0\nat 500 end\n",
                               "# a comment first\n\nrecording 1\nat 500 end\n"}) {
        const SimRun r = run_sim(script);
        EXPECT_EQ(r.status, 0) << script << r.err;
        EXPECT_EQ(r.exit_line, "exit none") << script;
        ASSERT_EQ(r.dumps.size(), 1u) << script;
        EXPECT_EQ(r.last().time, 500);
    }
}

// A recording with no end (cut by a signal, a crash or a full disk) stops
// just after its last line, where the recorder's own end would have been;
// the same lines as a hand-written script keep the hour rule.
TEST(ScenarioRunner, ACutRecordingStopsAfterItsLastLine) {
    const std::string lines = "time 5\nat 500 down space\nat 520 up space\nat 2000 dump\nat 3000 down left\n";
    const SimRun whole = run_sim("recording 1 ochimono 1.0.0\n" + lines + "at 3001 end\n");
    const SimRun cut = run_sim("recording 1 ochimono 1.0.0\n" + lines);
    EXPECT_EQ(cut.status, 4) << cut.err;
    EXPECT_EQ(cut.err,
              "ochimono-sim: the recording was cut short (it has no end line): it stops after its last "
              "line, at 3000 ms\n");
    EXPECT_EQ(cut.out, whole.out) << "not the screens of the recording with its end";
    ASSERT_EQ(cut.dumps.size(), 2u);
    EXPECT_EQ(cut.last().time, 3001);
    EXPECT_EQ(cut.exit_line, "exit none");

    const SimRun script = run_sim(lines);
    EXPECT_EQ(script.status, 3);
    EXPECT_NE(script.err.find("hour"), std::string::npos);
}

// The title waits for ever: the runner stops it an hour after the latest
// time in the script, wherever that line stands in the file. A dump at the
// latest time, more than an hour after the file's last line, shows how far
// the run got: it is printed, and nothing after it.
TEST(ScenarioRunner, ARunThatNeverEndsStopsAnHourAfterTheLastLine) {
    struct Case {
        const char* script;
        std::vector<long> dumps;
    } cases[] = {
        {"at 20 other\n", {}},
        {"at 20 other\nat 3700000 dump\n", {3700000}},
        {"at 3700000 dump\nat 20 other\n", {3700000}},
        {"at 3700000 dump\nat 20 other\nat 1000 dump\n", {1000, 3700000}},
    };
    for (const Case& c : cases) {
        const SimRun r = run_sim(c.script);
        EXPECT_EQ(r.status, 3) << c.script;
        EXPECT_EQ(dump_times(r), c.dumps) << c.script;
        EXPECT_EQ(r.exit_line, "") << c.script;
        EXPECT_NE(r.err.find("hour"), std::string::npos) << c.script;
    }
}

// A dump and the end at one time: the dump is printed, then the last dump
// and "exit none", whatever their order in the file.
TEST(ScenarioRunner, ADumpAndTheEndAtOneTimeGiveTheDumpFirst) {
    struct Case {
        const char* script;
        std::vector<long> dumps;  // the last one, the end's, included
    } cases[] = {
        {"at 2000 dump\nat 2000 end\n", {2000, 2000}},
        {"at 2000 end\nat 2000 dump\n", {2000, 2000}},
        {"at 2000 end\nat 500 dump\nat 2000 dump\nat 2000 dump\n", {500, 2000, 2000, 2000}},
    };
    for (const Case& c : cases) {
        const SimRun r = run_sim(c.script);
        EXPECT_EQ(r.status, 0) << c.script;
        EXPECT_EQ(dump_times(r), c.dumps) << c.script;
        EXPECT_EQ(r.exit_line, "exit none") << c.script;
    }
}

TEST(ScenarioRunner, DumpsAfterTheEndAreNotPrinted) {
    const SimRun r = run_sim("at 600 down q\nat 5000 dump\n");
    EXPECT_EQ(r.exit_line, "exit 0");
    ASSERT_EQ(r.dumps.size(), 1u);
    EXPECT_EQ(r.dumps[0].time, 610);
}

}  // namespace
