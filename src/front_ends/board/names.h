// A player's name on the board: what it shows must be what it is. It is
// kept in NFC, and refused when it shows nothing or could pass for another:
// invisible, format, bidi-control and private-use characters, marks piled
// on a letter, spaces at its ends or two together, letters of scripts that
// mix only to mislead (ICU's spoof checker).
#pragma once

#include <string>
#include <string_view>

namespace leaderboard {

constexpr int NAME_MOST = 24;  // characters, after NFC

// The name in NFC, or false with the reason ("bad name: ...").
bool board_name(std::string_view name, std::string& nfc, std::string& reason);

}  // namespace leaderboard
