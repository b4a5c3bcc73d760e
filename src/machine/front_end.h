// The start of a front end run from a command line (the terminal, the
// window): its usage with the options of recording and replay, checked in
// the same order in every program (the options, then the files, then the
// front end itself), then the game, and then the one way out.
#pragma once

#include <string_view>

class MachinePort;

struct FrontEnd {
    std::string_view name;     // the program's, for its usage and messages
    std::string_view summary;  // the first line of its --help
    MachinePort& (*port)();    // the front end as the machine's port (src/machine/machine.h)
    bool (*start)();           // brings the front end up; false once it has said why
    // Gives the terminal or the window back at the end, once the recording
    // is closed; keep_last_words: see RunStop.
    void (*finish)(bool keep_last_words);
    bool catch_crashes;  // the tap catches the crash signals: the front end has no handlers of its own
};

// What main returns: the game's status, or the status of a command line or
// a file that stopped the program before the game. Every way out of a run
// that started passes here, in this order: the recording closed (whole when
// the game ended by itself with status 0, else cut at the last wake-up), the
// front end given back, what the stop has to say, the reports of a
// recording that could not be written whole and of a replay of a cut
// recording (either makes a status 0 into 4), and last a signal that ends
// the program raised again.
int run_front_end(const FrontEnd& front_end, int argc, char** argv);
