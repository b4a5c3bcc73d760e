// What the window needs of X11 that SDL does not give it: the icon at every
// size the build draws, and a window destroyed from outside ending the program
// as a close does, where Xlib would print its error report and exit 1.
#pragma once

#include <SDL.h>

// Before SDL's video starts: the X error handler that keeps a destroyed
// window's errors quiet, and the end of the program, with one line that
// names the display and the recording cut, when the X server goes away.
void x11_prepare();

// For a window on X11 (nothing elsewhere): sets its icons, and from now on
// turns its destruction into SDL_QUIT.
void x11_adopt(SDL_Window* window);
