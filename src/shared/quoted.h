// A word from outside (a path, an option, an operand, a value, a script's
// word) as a message quotes it: one short line that a terminal shows and
// never acts on.
#pragma once

#include <string>
#include <string_view>

// 'WORD': at most QUOTED_MOST bytes of it, never cut inside a UTF-8
// character: its start ('WORD'...), or for a path its end, where the file's
// own name is (...'WORD'); C0 controls, DEL, C1 controls (also as UTF-8),
// bytes that are not valid UTF-8 and the backslash itself escaped (\xNN, \\).
inline constexpr std::size_t QUOTED_MOST = 32;
std::string quoted_word(std::string_view word);
std::string quoted_path(std::string_view path);
