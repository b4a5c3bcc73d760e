// The program's entry.
#include "flow/game_main.h"

#include "engine/counters.h"
#include "engine/pieces.h"
#include "platform/services.h"
#include "screen/title.h"

// Seeds the random numbers from the calendar time before show_title, so later draws follow it.
int game_main(int, char**) {
    rng_seed(static_cast<std::uint32_t>(calendar_time()));
    show_title();
    hi_score = 50000;
    return 0;
}
