/*
 * Matches fixed cells of the screen model against the prompt's text and counts its arrivals in one
 * state, kept until a reset.
 */
#include "machine/prompt.h"

#include <cstdint>

namespace {

// The prompt's first line, where the game writes it.
constexpr char PROMPT[] = " Hit SPACE ";
constexpr int PROMPT_ROW = 13;
constexpr int PROMPT_COLUMN = 36;

struct Watch {
    Prompts prompts;
    std::uint32_t looked_at = 0;  // the screen's revision at the last look
    // Without it, a first look at revision 0 would be skipped.
    bool looked = false;
};

Watch watch;

}  // namespace

bool screen_shows_prompt(const ScreenModel& model) {
    // The closing NUL is left out: 11 cells, columns 36 to 46.
    for (int i = 0; i < static_cast<int>(sizeof PROMPT) - 1; ++i)
        if (model.cell[PROMPT_ROW][PROMPT_COLUMN + i].ch != static_cast<unsigned char>(PROMPT[i])) return false;
    return true;
}

void prompts_reset() { watch = Watch{}; }

void prompts_look() {
    const ScreenModel& model = screen_model();
    if (watch.looked && model.revision == watch.looked_at) return;
    watch.looked = true;
    watch.looked_at = model.revision;
    const bool showing = screen_shows_prompt(model);
    // Only absent to present counts: showing at three looks running adds 1.
    if (showing && !watch.prompts.showing) ++watch.prompts.shown;
    watch.prompts.showing = showing;
}

Prompts prompts() { return watch.prompts; }
