#include "front_ends/terminal/key_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "shared/key_bindings.h"

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BEL = 0x07;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;
constexpr char PASTE_END[] = "\x1B[201~";
constexpr int PASTE_END_LENGTH = sizeof PASTE_END - 1;

// Modifier bits of the kitty protocol (the reported value is 1 + bits).
constexpr int MOD_SHIFT = 1;
constexpr int MOD_CAPS_LOCK = 64;
constexpr int MOD_NUM_LOCK = 128;

constexpr int EVENT_PRESS = 1;
constexpr int EVENT_REPEAT = 2;
constexpr int EVENT_RELEASE = 3;

// Key codes of CSI u beside the characters' own.
constexpr int CODE_ESCAPE = 27;
constexpr int CODE_PAUSE = 57362;

// The decoder's keys are the codec's, in the same order.
static_assert(KeyDecoder::key_count == KEY_COUNT);
static_assert(KeyDecoder::left == 0 && KeyDecoder::q == KEY_COUNT - 1);

// Parameters of a CSI: up to four groups separated by ';', each of up to
// three numbers separated by ':'. A missing number is -1.
struct Params {
    static constexpr int GROUPS = 4;
    static constexpr int SUBS = 3;
    int value[GROUPS][SUBS];
    int groups = 0;
    char marker = 0;             // private marker '<', '=', '>' or '?' in front
    bool intermediates = false;  // bytes 20h-2Fh: never one of ours
    bool odd = false;            // too many groups, or bytes out of place

    int get(int group, int sub) const { return group < groups ? value[group][sub] : -1; }
};

Params parse_params(const char* bytes, int length) {
    Params p;
    for (auto& group : p.value)
        for (int& v : group) v = -1;
    int i = 0;
    if (length > 0 && bytes[0] >= '<' && bytes[0] <= '?') p.marker = bytes[i++];
    if (i == length) return p;
    int group = 0, sub = 0;
    p.groups = 1;
    for (; i < length; ++i) {
        const char b = bytes[i];
        if (b >= '0' && b <= '9') {
            int& v = p.value[group][sub];
            v = std::min((v < 0 ? 0 : v) * 10 + (b - '0'), 1000000);
        } else if (b == ';') {
            if (++group >= Params::GROUPS) return p.odd = true, p;
            sub = 0;
            p.groups = group + 1;
        } else if (b == ':') {
            if (++sub >= Params::SUBS) return p.odd = true, p;
        } else if (b >= 0x20 && b <= 0x2F) {
            p.intermediates = true;
        } else {
            p.odd = true;  // a marker byte after the start
        }
    }
    return p;
}

// The decoder's key bound to an arrow's final byte or to a character
// (shared/key_bindings.h), or key_count for none.
KeyDecoder::Key bound_key(KeyDevice device, int code) {
    for (const KeyBinding& b : KEY_BINDINGS)
        if (b.device == device && b.name.size() == 1 && static_cast<unsigned char>(b.name[0]) == code)
            return static_cast<KeyDecoder::Key>(std::countr_zero(b.key));
    return KeyDecoder::key_count;
}

// Only a bare key or Shift with it counts as one of the six keys: Ctrl+Q is not
// Q, and Ctrl+C and the like do nothing. Lock keys do not matter.
bool plain_modifiers(int reported) {
    const int bits = (reported < 1 ? 1 : reported) - 1;
    return ((bits & ~(MOD_CAPS_LOCK | MOD_NUM_LOCK)) & ~MOD_SHIFT) == 0;
}

}  // namespace

void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ms) {
    if (state_ != State::ground) {
        const std::int64_t limit = state_ == State::paste ? PASTE_TIMEOUT_MS : SEQUENCE_TIMEOUT_MS;
        if (now_ms - last_byte_ms_ > limit) state_ = State::ground;
    }
    for (std::size_t i = 0; i < count; ++i) byte(bytes[i], now_ms);
    if (count > 0) last_byte_ms_ = now_ms;
}

void KeyDecoder::start_csi() {
    state_ = State::csi;
    seq_length_ = 0;
    seq_overflow_ = false;
}

void KeyDecoder::byte(std::uint8_t b, std::int64_t now) {
    switch (state_) {
    case State::ground: ground_byte(b, now); return;
    case State::escape:
        if (b == '[') {
            start_csi();
        } else if (b == 'O') {
            start_csi();
            state_ = State::ss3;
        } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
            state_ = State::string;
        } else if (b != ESC) {
            state_ = State::ground;  // Alt with a key, or an escape we do not know
        }
        return;
    case State::csi:
    case State::ss3:
        if (b >= 0x20 && b <= 0x3F) {
            if (seq_length_ < SEQUENCE_CAP)
                seq_[seq_length_++] = static_cast<char>(b);
            else
                seq_overflow_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            const bool csi = state_ == State::csi;
            state_ = State::ground;
            if (seq_overflow_) return;
            if (csi)
                finish_csi(b, now);
            else
                finish_ss3(b, now);
        } else if (b == ESC) {
            state_ = State::escape;
        } else if (b == CAN || b == SUB || b >= 0x7F) {
            state_ = State::ground;
        }
        // Other control bytes inside a sequence are passed over.
        return;
    case State::string:
        if (b == BEL || b == CAN || b == SUB)
            state_ = State::ground;
        else if (b == ESC)
            state_ = State::string_escape;
        return;
    case State::string_escape:
        if (b == '\\') {
            state_ = State::ground;
        } else {
            state_ = State::escape;
            byte(b, now);
        }
        return;
    case State::mouse:
        if (--mouse_left_ == 0) state_ = State::ground;
        return;
    case State::paste:
        if (b == static_cast<std::uint8_t>(PASTE_END[paste_matched_])) {
            if (++paste_matched_ == PASTE_END_LENGTH) state_ = State::ground;
        } else {
            paste_matched_ = b == ESC ? 1 : 0;
        }
        return;
    }
}

void KeyDecoder::ground_byte(std::uint8_t b, std::int64_t now) {
    if (b == ESC)
        state_ = State::escape;
    else if (const Key key = bound_key(KeyDevice::terminal_character, b); key != key_count)
        legacy_arrival(key, now);
    else if (b == 'p' || b == 'P')
        pause_key(0, EVENT_PRESS, now);
}

void KeyDecoder::finish_csi(std::uint8_t final_byte, std::int64_t now) {
    const Params p = parse_params(seq_, seq_length_);
    if (p.odd) return;
    if (p.intermediates) {
        // A mode report, CSI ? mode ; value $ y: the only one we ask for.
        if (p.marker == '?' && final_byte == 'y' && seq_[seq_length_ - 1] == '$' && p.groups == 2 &&
            p.get(0, 0) == 2026 && p.get(1, 0) >= 0)
            synchronized_output_mode_ = p.get(1, 0);
        return;
    }
    if (p.marker == '?') {
        if (final_byte == 'u') keyboard_flags_reply_ = true;
        if (final_byte == 'c') device_attributes_reply_ = true;
        return;
    }
    if (p.marker) return;  // SGR mouse reports and the like

    Key key = bound_key(KeyDevice::terminal_arrow, final_byte);
    switch (final_byte) {
    case 'u': {
        const int code = p.get(0, 0);
        key = bound_key(KeyDevice::terminal_character, code);
        if (code == 'p' || code == 'P' || (event_types_ && (code == CODE_ESCAPE || code == CODE_PAUSE))) {
            pause_key(p.get(1, 0), p.get(1, 1) < 0 ? EVENT_PRESS : p.get(1, 1), now);
            return;
        }
        break;
    }
    case 'R':
        if (p.groups == 2 && p.get(0, 0) >= 1 && p.get(1, 0) >= 1) {
            cursor_report_ = true;
            cursor_row_ = p.get(0, 0);
            cursor_column_ = p.get(1, 0);
        }
        return;
    case 'O':
        if (p.groups == 0) {
            release_all();
            focus_lost_ = true;
        }
        return;
    case '~':
        if (p.groups == 1 && p.get(0, 0) == 200) {
            state_ = State::paste;
            paste_matched_ = 0;
        }
        return;
    case 'M':
        if (p.groups == 0) {
            state_ = State::mouse;
            mouse_left_ = 3;
        }
        return;
    default: break;
    }
    if (key == key_count) return;
    // Arrows come as CSI A or CSI 1 ; modifiers[:event] A.
    if (final_byte != 'u' && p.groups > 0 && p.get(0, 0) != 1 && p.get(0, 0) != -1) return;
    const int modifiers = p.get(1, 0);
    const int event = p.get(1, 1) < 0 ? EVENT_PRESS : p.get(1, 1);
    if (event_types_)
        key_event(key, modifiers, event);
    else if (event != EVENT_RELEASE && plain_modifiers(modifiers))
        legacy_arrival(key, now);
}

void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::int64_t now) {
    const Params p = parse_params(seq_, seq_length_);
    if (p.odd || p.intermediates || p.marker) return;
    if (p.groups > 0 && !plain_modifiers(p.get(p.groups - 1, 0))) return;
    if (const Key key = bound_key(KeyDevice::terminal_arrow, final_byte); key != key_count) legacy_arrival(key, now);
}

void KeyDecoder::legacy_arrival(Key key, std::int64_t now) {
    if (keys_ignored_) return;
    KeyState& k = keys_[key];
    const std::int64_t gap = k.last_arrival < 0 ? REPEAT_GAP_MAX_MS + 1 : now - k.last_arrival;
    const std::int64_t window =
        gap <= REPEAT_GAP_MAX_MS ? std::clamp<std::int64_t>(gap * 5 / 2, TAP_HOLD_MS, REPEAT_HOLD_MAX_MS) : TAP_HOLD_MS;
    k.hold_until = std::max(k.hold_until, now + window);
    k.last_arrival = now;
    k.unseen = true;
}

void KeyDecoder::key_event(Key key, int modifiers, int event) {
    if (keys_ignored_) return;
    KeyState& k = keys_[key];
    if (event == EVENT_RELEASE) {
        // Whatever modifiers are down by then, the key itself has come up.
        k.pressed = false;
        k.hold_until = 0;
    } else if ((event == EVENT_PRESS || event == EVENT_REPEAT) && plain_modifiers(modifiers)) {
        if (!k.pressed) k.unseen = true;
        k.pressed = true;
    }
}

// With key events only a press counts. A legacy P comes again and again
// while held: an arrival close after the one before is its autorepeat.
void KeyDecoder::pause_key(int modifiers, int event, std::int64_t now) {
    if (event != EVENT_PRESS || !plain_modifiers(modifiers)) return;
    if (!event_types_) {
        const bool repeat = last_pause_arrival_ >= 0 && now - last_pause_arrival_ <= REPEAT_GAP_MAX_MS;
        last_pause_arrival_ = now;
        if (repeat) return;
    }
    ++pause_presses_;
}

int KeyDecoder::take_pause_presses() {
    const int presses = pause_presses_;
    pause_presses_ = 0;
    return presses;
}

bool KeyDecoder::take_focus_lost() {
    const bool lost = focus_lost_;
    focus_lost_ = false;
    return lost;
}

void KeyDecoder::release_all() {
    for (KeyState& k : keys_) k = KeyState{false, k.unseen, 0, -1};
}

bool KeyDecoder::held(Key key, std::int64_t now_ms) const {
    const KeyState& k = keys_[key];
    return k.pressed || k.unseen || now_ms < k.hold_until;
}

std::int64_t KeyDecoder::next_release_ms(std::int64_t now_ms) const {
    std::int64_t next = NO_RELEASE;
    for (const KeyState& k : keys_)
        if (!k.pressed && k.hold_until > now_ms) next = std::min(next, k.hold_until);
    return next;
}

KeyBits KeyDecoder::held_keys(std::int64_t now_ms) const {
    KeyBits keys = 0;
    for (int i = 0; i < key_count; ++i)
        if (held(static_cast<Key>(i), now_ms)) keys |= key_positions[i].key;
    return keys;
}

KeyBits KeyDecoder::take_keys(std::int64_t now_ms) {
    const KeyBits keys = held_keys(now_ms);
    for (KeyState& k : keys_) k.unseen = false;
    return keys;
}

bool KeyDecoder::take_cursor_report(int& row, int& column) {
    if (!cursor_report_) return false;
    cursor_report_ = false;
    row = cursor_row_;
    column = cursor_column_;
    return true;
}
