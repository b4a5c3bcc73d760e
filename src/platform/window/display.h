// The window and what it shows: the pixel screen in an SDL window, at the
// largest integer scale that fits, centred on a dark border, with crisp
// (nearest-neighbour) pixels.
#pragma once

#include <string>

#include "console/screen_model.h"

// Opens the window, titled "ochimono", at the largest integer scale of
// 640x400 that fits 80 % of the display. SDL's video must be started. On
// failure returns false with SDL's reason in error.
bool display_open(std::string& error);

// Brings the picture up to date with the model and presents it when the
// model changed since the last call, or when the window asked to be painted
// again (display_repaint).
void display_show(const ScreenModel& model);

// The window's contents were lost or its size changed: the next
// display_show presents again.
void display_repaint();

// Full screen on the window's display, or back to the window.
void display_toggle_full_screen();

void display_close();
