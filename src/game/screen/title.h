// The title and help text, and the fixed texts of the play screen (drawn at
// the places of screen/layout.h).
#pragma once

#include <string_view>

extern const std::string_view help_lines[8];
extern const std::string_view well_lines[3];      // top, side (rows 3-22), bottom
extern const std::string_view next_box_lines[7];  // rows 2-8
extern const std::string_view panel_lines[16];    // rows 7-22

// Shows the title and waits for Space or Q. On Space it draws the play screen
// and returns true; on Q (Space held too or not) it returns false at once,
// leaving the title on screen, and the caller ends the program.
bool show_title();
