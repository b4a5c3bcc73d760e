// Random key timelines for the virtual platform: a script of presses and
// releases that starts a game at once, plays a while, and ends the program by
// holding Q.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

// splitmix64: every run's timeline follows from the soak's seed and the run's number.
std::uint64_t mix(std::uint64_t x);

std::string random_timeline(std::uint64_t seed);

}  // namespace soak
