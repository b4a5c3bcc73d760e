// The window and what it shows: the pixel screen in an SDL window, at the
// largest integer scale that fits, centred on a dark border, with crisp
// (nearest-neighbour) pixels.
#pragma once

#include <string>

#include "game/console/screen_model.h"

// Before SDL's video starts: the window's class on X11 and its app id on
// Wayland become "ochimono", as its desktop entry is named, so that a dock
// matches the running window to its launcher. SDL_VIDEO_X11_WMCLASS and
// SDL_VIDEO_WAYLAND_WMCLASS set by the user still win. And a window destroyed
// from outside will end the program as a close does (see x11.h).
void display_prepare();

// Why SDL's video could not start, naming the display it tried (the value of
// DISPLAY and WAYLAND_DISPLAY) and SDL's reason.
std::string display_unreachable();

// Opens the window, titled "ochimono" (followed by what a daily run says,
// daily_run.h, as it changes), at the largest integer scale of
// 640x400 that fits 80 % of the display, with the icons the build drew; it
// is first shown with all of them set.
// SDL's video must be started. On failure returns false with SDL's reason in
// error.
bool display_open(std::string& error);

// Brings the picture up to date with the model and presents it when the
// model changed since the last call, or when the window asked to be painted
// again (display_repaint).
void display_show(const ScreenModel& model);

// The window's contents were lost or its size changed: the next
// display_show presents again.
void display_repaint();

// While paused the window shows the picture darkened, with "PAUSED" and how
// to resume over it; the console model never sees them. Back from the pause
// it shows the picture as it is. The next display_show presents the change.
void display_pause(bool paused);

// Full screen on the window's display, or back to the window.
void display_toggle_full_screen();

void display_close();
