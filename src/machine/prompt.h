// The GAME OVER prompt, as a front end reads it from the screen: the game's
// offer of another game, which only the screen says.
#pragma once

#include "game/console/screen_model.h"

bool screen_shows_prompt(const ScreenModel& model);
