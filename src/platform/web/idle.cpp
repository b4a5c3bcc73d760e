// Idle and the calendar time.
#include <cstdint>
#include <ctime>

#include "services.h"
#include "platform/web/page.h"
#include "platform/web/screen.h"
#include "platform/web/timer.h"

void idle(std::int16_t ticks_until_due) {
    screen_show();
    // Zero or a negative count is raised to one tick, so -5 asks for the same deadline as 1.
    const std::int64_t ticks = ticks_until_due < 1 ? 1 : ticks_until_due;
    // With no timer running there is no deadline to wait for, so this sleep is skipped.
    if (timer_running()) page_sleep_until(timer_deadline_ms(ticks));
    timer_deliver(ticks);
}

// The page's clock: Date.now().
std::int64_t calendar_time() { return static_cast<std::int64_t>(std::time(nullptr)); }
