// Runs the scenario runner on a script and reads back what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

struct SimDump {
    std::string header;  // "@ T"
    long time = -1;
    std::array<std::string, 25> rows;   // text between the bars
    std::array<std::string, 25> attrs;  // 160 hex digits each
    std::string cursor;                 // "cursor R C shown|hidden"

    // Attribute byte of one column, from its hex pair.
    int attr(int row, int column) const {
        return std::stoi(attrs[row].substr(static_cast<std::size_t>(column) * 2, 2), nullptr, 16);
    }
};

struct SimRun {
    int status = -1;  // exit status of ochimono-sim
    std::string out, err;
    std::vector<SimDump> dumps;  // every dump, the last one included
    std::string exit_line;       // "exit N" or "exit none"
    std::string timer_line;      // "timer registered|free", or empty

    const SimDump& last() const { return dumps.back(); }
};

inline std::string sim_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline SimRun run_sim(std::string_view script) {
    char dir[] = "/tmp/ochimono-scenario-XXXXXX";
    SimRun run;
    if (!mkdtemp(dir)) return run;
    const std::string base = dir;
    {
        std::ofstream s(base + "/script");
        s << script;
    }
    const std::string cmd =
        std::string("'") + OCHIMONO_SIM_PATH + "' " + base + "/script >" + base + "/out 2>" + base + "/err";
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = sim_read_file(base + "/out");
    run.err = sim_read_file(base + "/err");
    std::remove((base + "/script").c_str());
    std::remove((base + "/out").c_str());
    std::remove((base + "/err").c_str());
    rmdir(dir);

    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("@ ", 0) == 0) {
            SimDump d;
            d.header = line;
            d.time = std::stol(line.substr(2));
            for (auto& r : d.rows) {
                std::getline(lines, line);
                r = line.size() >= 2 ? line.substr(1, line.size() - 2) : line;
            }
            for (int i = 0; i < 25; ++i) {
                std::getline(lines, line);
                const std::string prefix = "attr " + std::to_string(i) + " ";
                d.attrs[i] = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
            }
            std::getline(lines, d.cursor);
            run.dumps.push_back(d);
        } else if (line.rfind("exit ", 0) == 0) {
            run.exit_line = line;
        } else if (line.rfind("timer ", 0) == 0) {
            run.timer_line = line;
        }
    }
    return run;
}
