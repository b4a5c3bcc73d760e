// The GAME OVER prompt, as a front end reads it from the screen: the game's
// offer of another game, which only the screen says. The machine looks for
// it at every idle, so that a run's prompts are counted (a game ends at
// each; a second game has begun once one has gone), on a replay too.
#pragma once

#include "game/console/screen_model.h"

bool screen_shows_prompt(const ScreenModel& model);

struct Prompts {
    int shown = 0;         // the times the prompt has come in this run
    bool showing = false;  // it shows now
};

// A run starts: no prompt yet (machine_start).
void prompts_reset();
// Looks at the screen, as far as it changed since the last look.
void prompts_look();
Prompts prompts();
