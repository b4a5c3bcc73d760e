// An X server's errors go to one handler per process; Xlib's own prints the
// failed request and exits 1. Once another client destroys the window, each
// request that still names it fails, until SDL has seen the DestroyNotify and
// the program has ended, SDL's teardown included; those errors are expected
// and are dropped here, and every other one goes on to Xlib's handler as
// before. SDL puts its own handler in front of the one it finds and puts that
// one back at its end, so ours is installed before SDL starts.
#include "front_ends/window/x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "machine/machine.h"
#include "shared/quoted.h"
#include "window_icons.h"

namespace {

Window adopted = None;
bool destroyed = false;  // its DestroyNotify came
XErrorHandler next_handler = nullptr;

// An error may come before the DestroyNotify is taken from the queue.
int on_x_error(Display* x, XErrorEvent* error) {
    const bool window_gone =
        (error->error_code == BadWindow || error->error_code == BadDrawable) && error->resourceid == adopted;
    if (window_gone || destroyed) return 0;
    return next_handler ? next_handler(x, error) : 0;
}

// The server is gone (killed, or the connection lost). Nothing of X can be
// done any more, and Xlib's default, exit, would run SDL's teardown, which
// waits on the dead connection for ever: the recording is cut as for a
// signal, and the program ends here, as from a crash handler: Xlib ends the
// process once this returns, and no exception may cross its C frames.
int on_x_io_error(Display* x) {
    std::fprintf(stderr, "ochimono-window: the display DISPLAY=%s went away\n", quoted_word(DisplayString(x)).c_str());
    machine_cut_fatal();
    std::fflush(stderr);
    _exit(1);
}

// SDL's own X events, seen before they are queued: the window's destruction
// becomes a quit, and none of them reaches the queue.
int on_event(void*, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (message->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = message->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == adopted && !destroyed) {
            destroyed = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }
    return 0;
}

// _NET_WM_ICON: width, height and the pixels of each size in turn, each
// number a long of the client, as Xlib hands 32-bit properties over.
void set_icons(Display* x, Window window) {
    std::vector<unsigned long> data;
    for (const WindowIcon& icon : WINDOW_ICONS) {
        data.push_back(static_cast<unsigned long>(icon.size));
        data.push_back(static_cast<unsigned long>(icon.size));
        data.insert(data.end(), icon.argb, icon.argb + icon.size * icon.size);
    }
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

}  // namespace

void x11_prepare() {
    next_handler = XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
}

void x11_adopt(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* x = info.info.x11.display;
    adopted = info.info.x11.window;
    XSetIOErrorHandler(on_x_io_error);  // in front of any SDL put in since
    set_icons(x, adopted);
    SDL_SetEventFilter(on_event, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}
