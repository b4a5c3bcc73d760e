// The start of a front end run from a command line (the terminal, the
// window): its usage with the options of recording and replay, checked in
// the same order in every program (the options, then the files, then the
// front end itself), and then the game.
#pragma once

#include <string_view>

struct FrontEnd {
    std::string_view name;     // the program's, for its usage and messages
    std::string_view summary;  // the first line of its --help
    bool (*start)();           // brings the front end up; false once it has said why
    bool (*timer_registered)();  // at the end, for a recording's last line
    bool catch_crashes;        // the tap catches the crash signals: the front end has no handlers of its own
};

// What main returns: the game's status, or the status of a command line or
// a file that stopped the program before the game.
int run_front_end(const FrontEnd& front_end, int argc, char** argv);
