// The console model shown on the page's canvas through the pixel screen.
#pragma once

// Brings the canvas up to date with the console model: only the rows whose
// cells changed since the last call are drawn and copied.
void screen_show();
// The GAME OVER prompt is on the screen.
bool screen_shows_prompt();
