// The bytes a terminal sends, turned into the held state of the six keys,
// the presses of the keys that pause, the loss of focus, and the replies to
// the front end's queries. Everything else (other keys, pasted text, mouse
// reports, focus coming back, broken or cut sequences, a lone ESC) is
// consumed without effect.
//
// Two sources of held state live side by side:
// - key events with event types (the kitty keyboard protocol, once pushed):
//   a press holds the key until its release;
// - legacy input (CSI and SS3 arrows, space, q and Q): a key is held for a
//   short while after each arrival, long enough to bridge the terminal's
//   autorepeat, short enough that a tap moves or turns exactly once.
// Every press is seen by at least one read of the matrix, however soon it is
// released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/input/key_codec.h"
#include "game/services.h"

class KeyDecoder {
public:
    enum Key : std::uint8_t { left, right, up, down, space, q, key_count };

    // How long a legacy key stays held after an arrival that starts a run, and
    // the bounds of the window inside a run of autorepeats (a few repeat gaps).
    static constexpr std::int64_t TAP_HOLD_MS = 50;
    static constexpr std::int64_t REPEAT_HOLD_MAX_MS = 150;
    // Arrivals of one key closer together than this are a run of autorepeats.
    static constexpr std::int64_t REPEAT_GAP_MAX_MS = 120;
    // A sequence that has not ended this long after its last byte is dropped.
    static constexpr std::int64_t SEQUENCE_TIMEOUT_MS = 100;
    static constexpr std::int64_t PASTE_TIMEOUT_MS = 2000;

    // On once the terminal reports key events with event types: arrows and
    // CSI u keys are then presses, repeats and releases.
    void set_event_types(bool on) { event_types_ = on; }
    bool event_types() const { return event_types_; }

    // Consumes count bytes that arrived at now_ms (a monotonic clock). A
    // sequence may be cut anywhere between two calls.
    void feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ms);

    // The keys held at now_ms. A read counts: a press that is over shows in
    // one read, then no more.
    KeyBits take_keys(std::int64_t now_ms);
    // What take_keys would give, without counting as a read.
    KeyBits held_keys(std::int64_t now_ms) const;
    bool held(Key key, std::int64_t now_ms) const;
    // The next moment after now_ms at which a key held by time alone (legacy
    // input) lets go, or NO_RELEASE.
    static constexpr std::int64_t NO_RELEASE = INT64_MAX;
    std::int64_t next_release_ms(std::int64_t now_ms) const;

    // Presses since the last call of a key that toggles the front end's
    // pause: P, and where key events come with event types also Esc and the
    // Pause key (a legacy terminal's Esc starts its sequences). None of them
    // is one of the six keys; a press's repeats do not count.
    int take_pause_presses();
    // Whether the terminal reported a loss of focus (CSI O) since the last
    // call; every key was let go at that report.
    bool take_focus_lost();
    // Every key is let go, as when focus is lost: no release will reach us.
    // A press that no read has seen yet is still seen once.
    void release_all();
    // While on (the game is paused), presses and releases of the six keys
    // are consumed without effect: none of them ever reaches the game.
    void set_keys_ignored(bool on) { keys_ignored_ = on; }

    // Replies seen so far.
    bool keyboard_flags_reply() const { return keyboard_flags_reply_; }        // CSI ? flags u
    bool device_attributes_reply() const { return device_attributes_reply_; }  // CSI ? ... c
    // The terminal's report of synchronized output (CSI ? 2026 ; value $ y):
    // NO_MODE_REPLY until one comes, then its value.
    static constexpr int NO_MODE_REPLY = -1;
    static constexpr int MODE_UNKNOWN = 0;
    static constexpr int MODE_ALWAYS_RESET = 4;
    int synchronized_output_mode() const { return synchronized_output_mode_; }
    // The last cursor-position report (CSI row ; column R), taken once each.
    bool take_cursor_report(int& row, int& column);

private:
    enum class State : std::uint8_t { ground, escape, csi, ss3, string, string_escape, mouse, paste };

    struct KeyState {
        bool pressed = false;         // by a key event, until its release
        bool unseen = false;          // pressed since the last matrix read
        std::int64_t hold_until = 0;  // legacy: held before this time
        std::int64_t last_arrival = -1;
    };

    void byte(std::uint8_t b, std::int64_t now);
    void ground_byte(std::uint8_t b, std::int64_t now);
    void start_csi();
    void finish_csi(std::uint8_t final_byte, std::int64_t now);
    void finish_ss3(std::uint8_t final_byte, std::int64_t now);
    void legacy_arrival(Key key, std::int64_t now);
    void key_event(Key key, int modifiers, int event);
    void pause_key(int modifiers, int event, std::int64_t now);

    bool event_types_ = false;
    State state_ = State::ground;
    std::int64_t last_byte_ms_ = 0;

    static constexpr int SEQUENCE_CAP = 48;
    char seq_[SEQUENCE_CAP];  // parameter and intermediate bytes of a CSI or SS3
    int seq_length_ = 0;
    bool seq_overflow_ = false;
    int mouse_left_ = 0;     // raw bytes of an X10 mouse report still to come
    int paste_matched_ = 0;  // bytes of the paste end marker matched so far

    KeyState keys_[key_count];
    int pause_presses_ = 0;
    std::int64_t last_pause_arrival_ = -1;  // legacy: the last P, to tell its autorepeat
    bool focus_lost_ = false;
    bool keys_ignored_ = false;

    bool keyboard_flags_reply_ = false;
    bool device_attributes_reply_ = false;
    int synchronized_output_mode_ = NO_MODE_REPLY;
    bool cursor_report_ = false;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
};
