// The front end's hold on the terminal it was started from, from the start of
// the program to every way out of it. It owns the terminal's settings, the
// full-screen mode that ESC "#" and ESC '"' switch, the signals, the input
// and the display (terminal.h lists the file of each job); port.cpp makes
// it a port of the machine (src/machine), which implements the
// services, records and replays.
//
// Every way out gives the terminal back as it was, through
// session_finish at the one way out beside main (front_end.h): the end of
// the game, a signal that ends the program (the handlers only write to a
// pipe; the idle stops the run there), the terminal going away, and a stop
// and the continue after it. A crash handler restores what it safely can,
// then the signal ends the program.
#pragma once

// Checks that standard input and output are terminals, then takes the
// terminal over: raw input, the signal handlers, the query of the keyboard
// protocol and the console's mode hook. When either is
// not a terminal it writes one line on standard error, touches nothing and
// returns false.
bool session_start();
