// Full rows flash, score and vanish.
#pragma once

void clear_lines();
