// Gamepads, through SDL's game controller API in its standard layout: the
// d-pad and the left stick (past half its way) hold Left, Right and Down,
// A and B turn (Up), Start is Space and Back is Q. Pads come and go at any
// time; each holds keys of its own, and one that goes away lets go of them.
// SDL's game controller subsystem must be started for pads to come.
#pragma once

#include <SDL.h>

#include "game/input/key_codec.h"

// Takes an event of SDL's game controllers: opens a pad that came, closes
// one that went, and follows the buttons and the stick of each. False for
// any other event.
bool pads_take(const SDL_Event& event);

// The keys that the pads hold, all together.
KeyBits pads_held();

// Every pad lets go of its keys, until a button goes down or the stick
// moves again.
void pads_release();

void pads_close();
