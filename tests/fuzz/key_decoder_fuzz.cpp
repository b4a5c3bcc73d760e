// Feeds arbitrary terminal bytes to two key decoders over time: one takes each
// burst whole, the other cut at points the input chooses. Both must agree at
// every read, hold keys only at the six key positions, give replies that make
// sense, let go of everything after a lost focus, and still take the next key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "front_ends/terminal/key_decoder.h"
#include "fuzz_support.h"
#include "game/input/keys.h"

namespace {

// The harness's own code is not instrumented: its branches say nothing about
// the decoder, and tracing them would halve the inputs per second.
#define HARNESS __attribute__((no_sanitize("coverage")))

// Gaps between bursts: inside a sequence, around the autorepeat windows and
// past both time-outs.
constexpr std::int64_t gaps_ms[8] = {0,
                                     1,
                                     30,
                                     60,
                                     KeyDecoder::SEQUENCE_TIMEOUT_MS + 1,
                                     KeyDecoder::REPEAT_HOLD_MAX_MS,
                                     400,
                                     KeyDecoder::PASTE_TIMEOUT_MS + 1};

// Small generator for where bursts end and cuts fall; its seed is part of the input.
struct Cuts {
    std::uint32_t state;
    HARNESS unsigned next(unsigned bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % bound;
    }
};

HARNESS bool same_matrix(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, KEY_MATRIX_BYTES) == 0;
}

// Reads both decoders and checks them; returns the six keys held.
HARNESS KeyBits read_both(KeyDecoder& whole, KeyDecoder& cut, std::int64_t now) {
    std::uint8_t a[KEY_MATRIX_BYTES], b[KEY_MATRIX_BYTES];
    std::memset(a, 0xA5, sizeof a);
    std::memset(b, 0x5A, sizeof b);
    keys_to_matrix(whole.take_keys(now), a);
    keys_to_matrix(cut.take_keys(now), b);
    if (!same_matrix(a, b)) std::abort();
    KeyBits keys = 0;
    std::uint8_t only_keys[KEY_MATRIX_BYTES] = {};
    for (const KeyPosition& p : key_positions)
        if (a[p.byte] & p.mask) {
            keys |= p.key;
            only_keys[p.byte] |= p.mask;
        }
    if (!same_matrix(a, only_keys)) std::abort();  // a bit away from the six keys

    if (whole.keyboard_flags_reply() != cut.keyboard_flags_reply() ||
        whole.device_attributes_reply() != cut.device_attributes_reply() ||
        whole.synchronized_output_mode() != cut.synchronized_output_mode())
        std::abort();
    if (whole.synchronized_output_mode() < KeyDecoder::NO_MODE_REPLY) std::abort();
    int row_a = 0, column_a = 0, row_b = 0, column_b = 0;
    const bool report_a = whole.take_cursor_report(row_a, column_a);
    const bool report_b = cut.take_cursor_report(row_b, column_b);
    if (report_a != report_b || row_a != row_b || column_a != column_b) std::abort();
    if (report_a && (row_a < 1 || column_a < 1)) std::abort();
    const std::int64_t release = whole.next_release_ms(now);
    if (release != cut.next_release_ms(now) || release <= now) std::abort();
    return keys;
}

void feed(KeyDecoder& d, const char* text, std::int64_t now) {
    d.feed(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text), now);
}

}  // namespace

// Byte 0: bit 0 starts with event types, bit 1 turns them on half-way; the
// rest seeds the cuts. The bytes after it are what the terminal sends.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_answer(argc, argv, "ochimono-key-decoder-fuzz",
                "libFuzzer on the terminal's key bytes, cut anywhere and spread over time.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;
    Cuts cuts{static_cast<std::uint32_t>(control >> 2) * 2654435761u + static_cast<std::uint32_t>(count)};

    KeyDecoder whole, cut;
    bool event_types = control & 1;
    whole.set_event_types(event_types);
    cut.set_event_types(event_types);
    bool ever_event_types = event_types;

    std::int64_t now = 0;
    std::size_t i = 0;
    while (i < count) {
        if (!event_types && (control & 2) && i >= count / 2) {
            event_types = ever_event_types = true;
            whole.set_event_types(true);
            cut.set_event_types(true);
        }
        std::size_t burst = 1 + cuts.next(24);
        if (burst > count - i) burst = count - i;
        whole.feed(bytes + i, burst, now);
        for (std::size_t done = 0; done < burst;) {
            std::size_t piece = cuts.next(4) == 0 ? 0 : 1 + cuts.next(8);
            if (piece > burst - done) piece = burst - done;
            cut.feed(bytes + i + done, piece, now);
            done += piece;
        }
        i += burst;
        if (cuts.next(2) == 0) read_both(whole, cut, now);
        now += gaps_ms[cuts.next(8)];
    }
    read_both(whole, cut, now);

    // Keys held by time alone let go within the longest autorepeat window.
    if (!ever_event_types && read_both(whole, cut, now + KeyDecoder::REPEAT_HOLD_MAX_MS) != 0) std::abort();

    // Whatever came before, a lost focus after a pause releases everything:
    // one read may still see a press, the next sees none.
    now += KeyDecoder::PASTE_TIMEOUT_MS + 1;
    feed(whole, "\x1b[O", now);
    feed(cut, "\x1b[O", now);
    read_both(whole, cut, now);
    if (read_both(whole, cut, now) != 0) std::abort();
    if (whole.next_release_ms(now) != KeyDecoder::NO_RELEASE) std::abort();

    // And the decoder still takes a reply and a key.
    feed(whole, "\x1b[7;9R\x1b[D", now);
    int row = 0, column = 0;
    if (!whole.take_cursor_report(row, column) || row != 7 || column != 9) std::abort();
    std::uint8_t m[KEY_MATRIX_BYTES];
    keys_to_matrix(whole.take_keys(now), m);
    if (!(m[KEYCODE_LEFT / 8] & (1u << (KEYCODE_LEFT % 8)))) std::abort();
    return 0;
}
