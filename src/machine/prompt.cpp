#include "machine/prompt.h"

bool screen_shows_prompt(const ScreenModel& model) {
    // The prompt's first line, as the game writes it.
    static constexpr char PROMPT[] = " Hit SPACE ";
    constexpr int length = sizeof PROMPT - 1;
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int column = 0; column + length <= SCREEN_COLUMNS; ++column) {
            int i = 0;
            while (i < length && model.cell[row][column + i].ch == static_cast<unsigned char>(PROMPT[i])) ++i;
            if (i == length) return true;
        }
    return false;
}
