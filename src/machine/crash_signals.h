// The signals of a crash, whose handlers give back what they safely can (the
// terminal, a recording's last lines) and then let the signal end the program.
#pragma once

#include <signal.h>

inline constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
