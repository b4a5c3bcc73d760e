// ochimono-sim SCRIPT: runs the whole program on virtual time from a script
// and prints the screen at the script's dumps and when the program ends.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "console/jis.h"
#include "flow/game_main.h"
#include "platform/sim/sim.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ochimono-sim SCRIPT   (- for standard input)\n");
        return 2;
    }
    const std::string path = argv[1];
    std::ostringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "ochimono-sim: cannot read %s\n", path.c_str());
            return 2;
        }
        text << in.rdbuf();
    }
    sim::Script script;
    std::string error;
    if (!sim::parse_script(text.str(), script, error)) {
        std::fprintf(stderr, "ochimono-sim: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    jis_table_init();
    sim::load(script);
    sim::finish_on_exit();
    return game_main(argc, argv);
}
