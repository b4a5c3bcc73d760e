// The title and help text, and the fixed layout of the play screen.
#pragma once

#include <string_view>

extern const std::string_view help_lines[8];
extern const std::string_view well_lines[3];       // top, side (rows 3-22), bottom
extern const std::string_view next_box_lines[7];   // rows 2-8
extern const std::string_view panel_lines[16];     // rows 7-22

inline constexpr int WELL_LINES_COLUMN = 30;
inline constexpr int NEXT_BOX_COLUMN = 56;
inline constexpr int PANEL_COLUMN = 8;

// Shows the title and waits; ends the program on Q, draws the play screen and
// returns on Space.
void show_title();
