// The screen dump of the scenario runner, read from the console's screen model.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The dump format: "@ T", 25 "|row|" lines, 25 "attr R hex" lines, the cursor line.
std::string dump(std::int64_t t);
// The text of one screen row, UTF-8, 80 columns (a full-width character once).
std::string row_text(int row);

}  // namespace sim
