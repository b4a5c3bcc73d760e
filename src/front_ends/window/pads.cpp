/*
 * Turns SDL's game controller events into the keys the pads hold. pads_take keeps the button and
 * stick state of each open controller in one list, and pads_held works the keys out afresh from
 * that list, so a pad that is removed takes its keys with it. The caller asks pads_held again
 * after an event to see what changed. Button and stick events from a controller not in the list
 * change nothing.
 */
#include "front_ends/window/pads.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// 32767 / 2 = 16383: at 16382 the stick holds nothing, at 16383 it holds its key.
constexpr Sint16 STICK_DEAD_ZONE = SDL_JOYSTICK_AXIS_MAX / 2;

struct Pad {
    SDL_JoystickID id;
    SDL_GameController* controller;
    std::uint32_t buttons = 0;  // bit b: SDL_GameControllerButton b is down
    KeyBits stick_x = 0;        // the key the stick holds across, and down
    KeyBits stick_y = 0;
};

std::vector<Pad> pads;

KeyBits button_key(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return KEY_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return KEY_RIGHT;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return KEY_DOWN;
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_B: return KEY_UP;
    case SDL_CONTROLLER_BUTTON_START: return KEY_SPACE;
    case SDL_CONTROLLER_BUTTON_BACK: return KEY_Q;
    default: return 0;
    }
}

// Worked out from the buttons because A and B share KEY_UP: with both down (bits 0 and 1), letting
// go of B leaves bit 0 set and the key still held.
KeyBits held_by(const Pad& pad) {
    KeyBits keys = static_cast<KeyBits>(pad.stick_x | pad.stick_y);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (pad.buttons & (std::uint32_t{1} << b)) keys |= button_key(b);
    return keys;
}

// The pointer holds only until pads grows or shrinks.
Pad* pad_of(SDL_JoystickID id) {
    const auto it = std::find_if(pads.begin(), pads.end(), [id](const Pad& p) { return p.id == id; });
    return it == pads.end() ? nullptr : &*it;
}

void open_pad(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    // The device index shifts as pads come and go; the instance ID stays, and the later events
    // carry it.
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // SDL may announce a pad attached at its start twice.
    if (pad_of(id)) {
        // Opening an open controller again only adds a reference, which this gives back; the first
        // entry keeps its own.
        SDL_GameControllerClose(controller);
        return;
    }
    pads.push_back({id, controller});
}

void close_pad(SDL_JoystickID id) {
    const auto it = std::find_if(pads.begin(), pads.end(), [id](const Pad& p) { return p.id == id; });
    if (it == pads.end()) return;
    SDL_GameControllerClose(it->controller);
    pads.erase(it);
}

}  // namespace

bool pads_take(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: open_pad(event.cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: close_pad(event.cdevice.which); return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Pad* pad = pad_of(event.cbutton.which); pad && event.cbutton.button < SDL_CONTROLLER_BUTTON_MAX) {
            const std::uint32_t bit = std::uint32_t{1} << event.cbutton.button;
            pad->buttons = event.type == SDL_CONTROLLERBUTTONDOWN ? pad->buttons | bit : pad->buttons & ~bit;
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (Pad* pad = pad_of(event.caxis.which)) {
            const Sint16 value = event.caxis.value;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                pad->stick_x = value <= -STICK_DEAD_ZONE ? KEY_LEFT : value >= STICK_DEAD_ZONE ? KEY_RIGHT : 0;
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                pad->stick_y = value >= STICK_DEAD_ZONE ? KEY_DOWN : 0;  // SDL's y grows downwards
        }
        return true;
    default: return false;
    }
}

KeyBits pads_held() {
    KeyBits keys = 0;
    for (const Pad& pad : pads) keys |= held_by(pad);
    return keys;
}

void pads_release() {
    for (Pad& pad : pads) {
        pad.buttons = 0;
        pad.stick_x = pad.stick_y = 0;
    }
}

void pads_close() {
    // Clearing the list afterwards drops the closed pointers, so a second call finds nothing to
    // close.
    for (const Pad& pad : pads) SDL_GameControllerClose(pad.controller);
    pads.clear();
}
