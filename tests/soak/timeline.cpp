#include "soak/timeline.h"

namespace soak {

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

namespace {

struct Random {
    std::uint64_t state;
    std::uint64_t next() { return state = mix(state); }
    long below(long bound) { return static_cast<long>(next() % static_cast<std::uint64_t>(bound)); }
};

const char* const key_names[] = {"left", "right", "up", "down", "space"};

void line(std::string& s, long t, const char* action, const std::string& keys) {
    s += "at " + std::to_string(t) + " " + action + keys + "\n";
}

}  // namespace

// Chords of keys held for a tap, a hold past the autorepeat delay, or long;
// pushes down often enough that games top out, Q now and then, and Space taps
// that start the next game at the prompt.
std::string random_timeline(std::uint64_t seed) {
    Random r{seed};
    std::string s = "time " + std::to_string(r.below(4000000000L)) + "\n";
    line(s, 0, "down", " space");
    line(s, 10, "up", " space");
    const long length = 5000 + r.below(120000);
    long t = 1000;
    long last = t;
    while (t < length) {
        t += r.below(8) == 0 ? r.below(3000) : r.below(120);
        std::string keys;
        const long pick = r.below(100);
        if (pick < 2) {
            keys = " q";
        } else if (pick < 12) {
            keys = " space";
        } else {
            for (int k = 0; k < 5; ++k)
                if (r.below(k == 3 ? 3 : 5) == 0) keys += std::string(" ") + key_names[k];
            if (keys.empty()) keys = std::string(" ") + key_names[r.below(5)];
        }
        const long kind = r.below(10);
        const long held = kind < 5 ? 1 + r.below(40) : kind < 9 ? 150 + r.below(600) : 1000 + r.below(8000);
        line(s, t, "down", keys);
        line(s, t + held, "up", keys);
        if (t + held > last) last = t + held;
    }
    // Q held from here on ends whatever is running, then the prompt.
    line(s, last + 10, "down", " q");
    return s;
}

}  // namespace soak
