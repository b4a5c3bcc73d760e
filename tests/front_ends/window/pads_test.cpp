// The window's gamepads, driven through SDL's virtual joysticks: what each
// button and the stick hold, hot-plug, and several pads at once.
#include "front_ends/window/pads.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <deque>

namespace {

// A virtual pad of SDL's standard layout: its buttons and axes numbered as
// SDL_GameControllerButton and SDL_GameControllerAxis are.
struct VirtualPad {
    // The index SDL gave at attach time. It goes stale when another joystick is removed, so
    // detach() finds the device by its instance ID instead.
    int index = -1;
    // Null once detach() has closed the handle, which is how TearDown() knows not to close it a
    // second time.
    SDL_Joystick* joystick = nullptr;
};

class PadsTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, though TearDown() still runs.
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    // Joystick handles and the pads' own state are given up while SDL is still running, so
    // SDL_Quit() has to come last.
    void TearDown() override {
        for (VirtualPad& pad : attached_)
            if (pad.joystick) SDL_JoystickClose(pad.joystick);
        pads_close();
        SDL_Quit();
    }

    // Hands every event SDL has to the pads, as the window's event loop does.
    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) pads_take(event);
    }

    // Plugs in a pad and pumps before returning, so the pads have already been handed its arrival
    // when the test presses anything. The returned reference stays good across later attach()
    // calls.
    VirtualPad& attach() {
        VirtualPad pad;
        pad.index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_GE(pad.index, 0) << SDL_GetError();
        pad.joystick = SDL_JoystickOpen(pad.index);
        EXPECT_NE(pad.joystick, nullptr) << SDL_GetError();
        EXPECT_TRUE(SDL_IsGameController(pad.index));
        attached_.push_back(pad);
        pump();
        return attached_.back();
    }

    void detach(VirtualPad& pad) {
        // The ID must be read before the close, since the handle is not valid afterwards.
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad.joystick);
        SDL_JoystickClose(pad.joystick);
        pad.joystick = nullptr;
        // The index of a virtual joystick is its place among all of them now.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        pump();
    }

    // Setting a virtual button only stores its state. SDL turns it into an event when it next
    // updates the joysticks, which the polling in pump() brings about, so pads_held() can be
    // checked straight after this call.
    void button(VirtualPad& pad, SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(pad.joystick, b, down ? SDL_PRESSED : SDL_RELEASED);
        pump();
    }

    void axis(VirtualPad& pad, SDL_GameControllerAxis a, Sint16 value) {
        SDL_JoystickSetVirtualAxis(pad.joystick, a, value);
        pump();
    }

private:
    std::deque<VirtualPad> attached_;  // stays where it is as pads are added
};

TEST_F(PadsTest, EachButtonHoldsItsKeyUntilReleased) {
    struct Case {
        SDL_GameControllerButton button;
        KeyBits key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KEY_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KEY_RIGHT},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KEY_DOWN},
        {SDL_CONTROLLER_BUTTON_A, KEY_UP},
        {SDL_CONTROLLER_BUTTON_B, KEY_UP},
        {SDL_CONTROLLER_BUTTON_START, KEY_SPACE},
        {SDL_CONTROLLER_BUTTON_BACK, KEY_Q},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},
        {SDL_CONTROLLER_BUTTON_X, 0},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    VirtualPad& pad = attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
        button(pad, c.button, true);
        EXPECT_EQ(pads_held(), c.key);
        button(pad, c.button, false);
        EXPECT_EQ(pads_held(), 0);
    }
}

// The cases pin the threshold only to somewhere between 12000 and 20000 of 32767, on the X axis.
// Pushing the stick up holds nothing, just as the D-pad's up does.
TEST_F(PadsTest, TheLeftStickHoldsPastHalfItsWay) {
    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 value;
        KeyBits key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, KEY_LEFT}, {SDL_CONTROLLER_AXIS_LEFTX, -20000, KEY_LEFT},
        {SDL_CONTROLLER_AXIS_LEFTX, -12000, 0},        {SDL_CONTROLLER_AXIS_LEFTX, 32767, KEY_RIGHT},
        {SDL_CONTROLLER_AXIS_LEFTX, 12000, 0},         {SDL_CONTROLLER_AXIS_LEFTY, 32767, KEY_DOWN},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, 0},        {SDL_CONTROLLER_AXIS_RIGHTX, -32768, 0},
    };
    VirtualPad& pad = attach();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GameControllerGetStringForAxis(c.axis) << " " << c.value);
        axis(pad, c.axis, c.value);
        EXPECT_EQ(pads_held(), c.key);
        // Centring the stick after each case keeps one case's key from leaking into the next, as
        // all share one pad.
        axis(pad, c.axis, 0);
        EXPECT_EQ(pads_held(), 0);
    }
}

TEST_F(PadsTest, AKeyStaysHeldWhileAnythingOfThePadHoldsIt) {
    VirtualPad& pad = attach();
    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    button(pad, SDL_CONTROLLER_BUTTON_B, true);
    // A and B both give KEY_UP, so letting go of B must leave the key held by A.
    button(pad, SDL_CONTROLLER_BUTTON_B, false);
    EXPECT_EQ(pads_held(), KEY_UP);
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    // The stick returns to the centre while the D-pad still points left, so KEY_LEFT must survive.
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(pads_held(), KEY_UP | KEY_LEFT);
    // A diagonal holds both.
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_EQ(pads_held(), KEY_UP | KEY_RIGHT | KEY_DOWN);
}

TEST_F(PadsTest, TwoPadsHoldTogetherAndOneThatGoesLetsGoOfItsOwn) {
    VirtualPad& first = attach();
    VirtualPad& second = attach();
    button(first, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    button(second, SDL_CONTROLLER_BUTTON_A, true);
    button(second, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(pads_held(), KEY_LEFT | KEY_UP);
    // The second lets go of Left: the first still holds it.
    button(second, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_EQ(pads_held(), KEY_LEFT | KEY_UP);
    // Left was held by the first pad alone by now, so it goes with that pad, while the second
    // pad's A keeps KEY_UP.
    detach(first);
    EXPECT_EQ(pads_held(), KEY_UP);
    detach(second);
    EXPECT_EQ(pads_held(), 0);
    // A pad that comes later plays too.
    VirtualPad& third = attach();
    button(third, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(pads_held(), KEY_SPACE);
}

TEST_F(PadsTest, ReleasedPadsHoldNothingUntilTheyMoveAgain) {
    VirtualPad& pad = attach();
    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    pads_release();
    EXPECT_EQ(pads_held(), 0);
    // SDL reports only changes, so A has to come up before a new press can produce an event. The
    // release itself must not bring any key back.
    button(pad, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(pads_held(), 0);
    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    // A different value from the earlier 32767, because SDL sends no motion event for an axis that
    // has not changed.
    axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 30000);
    EXPECT_EQ(pads_held(), KEY_UP | KEY_DOWN);
}

TEST_F(PadsTest, OtherEventsAreNotThePads) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    EXPECT_FALSE(pads_take(event));
    // SDL reports a controller's press both as a raw joystick event and as a controller event. The
    // raw one must be turned down, and pads_take() says so by returning false.
    event.type = SDL_JOYBUTTONDOWN;
    EXPECT_FALSE(pads_take(event));
}

}  // namespace
