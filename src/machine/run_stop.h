// A stop of the run from inside a front end's idle, before the game has
// ended it: the terminal gone, a signal that ends the program, the window
// closed, a replay's end or Q in a replay. The idle throws it; the function
// beside main that started the game catches it (run_front_end, and the
// page's ochimono_run) and ends the run there, in the one order every way
// out follows. Unwinding is the only way out of the middle of a wait, and
// nothing of the game holds a resource that it would leak.
#pragma once

struct RunStop {
    // The exit status, which a recording that could not be written whole
    // or a replay that stopped where its recording was cut changes from 0.
    int status = 0;
    // A signal that ends the program: raised again once everything is done.
    int signal = 0;
    // What the game wrote after the last frame is shown once the front end
    // is given back (not after a signal or with the terminal gone).
    bool keep_last_words = true;
    // Said on standard error once the front end is given back, or nullptr.
    const char* message = nullptr;
};
