// The front end's hold on the terminal it was started from, from the start of
// the program to every way out of it. It owns the terminal's settings, the
// full-screen mode that ESC "#" and ESC '"' switch, the signals, the input
// and the display (terminal.h lists the file of each job); services.cpp
// implements idle, key_matrix_read and calendar_time. A recording goes
// through the recording tap (platform/record/tap.h), which every way out
// ends; a replay (replay.h) takes the place of the keyboard and the timer in
// the idle.
//
// Every way out gives the terminal back as it was: the end of the game, a
// signal that ends the program (handled in the idle: the handlers only write
// to a pipe), a stop and the continue after it, a crash (the handler restores
// what it safely can, then the signal ends the program), and the terminal
// going away.
#pragma once

// Checks that standard input and output are terminals, then takes the
// terminal over: raw input, the signal handlers, the query of the keyboard
// protocol, the console's mode hook and the restore at exit. When either is
// not a terminal it writes one line on standard error, touches nothing and
// returns false.
bool session_start();
