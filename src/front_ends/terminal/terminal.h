// The terminal front end's own state and the parts its files share, one file
// a job: session.cpp starts it, screen_mode.cpp switches raw input and the
// full-screen mode and gives the terminal back, signals.cpp handles the
// signals, input.cpp reads the terminal's bytes and asks what it can do,
// pause.cpp pauses and resumes the game's time, io.cpp writes and asks the
// size, and port.cpp is the terminal as a port of the machine that
// implements the services the game calls (src/machine/machine.h).
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "front_ends/terminal/display.h"
#include "front_ends/terminal/key_decoder.h"
#include "machine/monotonic_clock.h"

struct Session {
    bool started = false;
    termios saved{};
    termios raw{};
    bool raw_on = false;
    bool full_screen = false;
    bool kitty = false;                // the terminal answered the keyboard-protocol query
    bool synchronized = true;          // synchronized output is used: not known to be unsupported
    bool probing = false;              // a width probe's report is awaited
    bool input_gone = false;           // end of input or hangup
    bool input_fresh = false;          // the idle has just taken all the input there was
    bool paused = false;               // the player's pause: the idle holds until it ends
    std::int64_t paused_since_ns = 0;  // when it began, on the monotonic clock
    int signal_pipe[2] = {-1, -1};
    KeyDecoder decoder;
    Display display;
    std::string frame;
    std::uint32_t drawn_revision = 0;
    bool must_draw = true;
    std::string daily_shown;  // the daily run's line on the row below the screen, as drawn
};

extern Session session;

// io.cpp
bool write_all(int fd, const char* data, std::size_t size);
bool write_all(int fd, const std::string& s);
void window_size(int& rows, int& columns);

// screen_mode.cpp: raw input, the full-screen mode, and the ways out that
// give the terminal back.
void make_raw_settings();
void enter_raw();
void restore_settings();
void show_screen(bool probe_width);
void hide_screen();
void leave_full_screen(bool keep_last_words);
void on_mode(bool full_screen);
// The terminal given back at the end of the run (FrontEnd::finish).
void session_finish(bool keep_last_words);
// The terminal has gone: the run stops (RunStop).
[[noreturn]] void end_for_lost_terminal();
void restore_now_async_safe();

// signals.cpp: the handlers only write the signal to a pipe, which the idle
// reads, and a signal that ends the program stops the run there (RunStop);
// a crash restores what it safely can and ends the program.
bool make_signal_pipe();
void catch_signals();
// Once the terminal is given back: a signal that ends the program ends it
// at once, as its default does.
void let_ending_signals_end();
void handle_signals();

// input.cpp
void take_input(short revents);
void query_terminal();

// pause.cpp: the game's time stops at pause_start (the keys let go, the
// PAUSED line due) and goes on at pause_end, where it stopped (the line due
// to go). Each does nothing when already so.
void pause_start();
void pause_end();
// The PAUSED line, with how to resume.
const char* pause_line();

// port.cpp: the terminal as the machine's port.
class MachinePort;
MachinePort& terminal_port();
