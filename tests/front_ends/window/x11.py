"""The few Xlib calls the window tests and the benchmark need, through
ctypes: a window's pixels and properties, a polite close (WM_DELETE_WINDOW, as a window
manager's close button sends it), taking the input focus away, XTEST keys,
DAMAGE events, and a window manager that sees what a window holds when it is
first mapped."""

import ctypes
import ctypes.util

_lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF
CLIENT_MESSAGE = 33
ANY_PROPERTY_TYPE = 0
CREATE_NOTIFY, MAP_REQUEST, CONFIGURE_REQUEST, PROPERTY_NOTIFY = 16, 20, 23, 28
SUBSTRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_REDIRECT_MASK, PROPERTY_CHANGE_MASK = 1 << 19, 1 << 20, 1 << 22
PROPERTY_DELETE = 1


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XCreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("override_redirect", ctypes.c_int)]


class XMapRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("detail", ctypes.c_int),
                ("value_mask", ctypes.c_ulong)]


class XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("xcreatewindow", XCreateWindowEvent),
                ("xmaprequest", XMapRequestEvent), ("xconfigurerequest", XConfigureRequestEvent),
                ("xproperty", XPropertyEvent), ("pad", ctypes.c_long * 24)]


_lib.XOpenDisplay.restype = ctypes.c_void_p
_lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_lib.XGetImage.restype = ctypes.POINTER(XImage)
_lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
_lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
_lib.XInternAtom.restype = ctypes.c_ulong
_lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
_lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_lib.XFlush.argtypes = [ctypes.c_void_p]
_lib.XFree.argtypes = [ctypes.c_void_p]
_lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                    ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.XDefaultRootWindow.restype = ctypes.c_ulong
_lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_lib.XGrabServer.argtypes = [ctypes.c_void_p]
_lib.XUngrabServer.argtypes = [ctypes.c_void_p]
_lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_lib.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.POINTER(XWindowChanges)]
_lib.XGetAtomName.restype = ctypes.c_void_p
_lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


_errors = []
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Xlib's own handler ends the process; this one lets the call that failed say so.
_on_error = _ERROR_HANDLER(lambda display, event: _errors.append(1) or 0)
_lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_lib.XSetErrorHandler(_on_error)


class Display:
    def __init__(self, name):
        self.handle = _lib.XOpenDisplay(name.encode())
        if not self.handle:
            raise RuntimeError("cannot open X display %s" % name)

    def close(self):
        if self.handle:
            _lib.XCloseDisplay(self.handle)
            self.handle = None

    def size(self, window):
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _lib.XGetGeometry(self.handle, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
            raise RuntimeError("no window %#x" % window)
        return w.value, h.value

    def image(self, window, area=None):
        """(width, height, bytes_per_line, data): 32-bit pixels, blue, green,
        red, unused; of the whole window, or of area (x, y, width, height)."""
        x, y = 0, 0
        width, height = self.size(window)
        if area:
            x, y, width, height = area
        del _errors[:]
        image = _lib.XGetImage(self.handle, window, x, y, width, height, ALL_PLANES, ZPIXMAP)
        if not image or _errors:
            raise RuntimeError("cannot read window %#x" % window)
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError("%d bits per pixel" % im.bits_per_pixel)
            return width, height, im.bytes_per_line, ctypes.string_at(im.data, im.bytes_per_line * height)
        finally:
            _lib.XDestroyImage(image)

    def atom(self, name):
        return _lib.XInternAtom(self.handle, name.encode(), 0)

    def property(self, window, name):
        """A property as (type name, value), the value a list of numbers for
        32-bit items and bytes for 8-bit ones; None when it is not set."""
        kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        del _errors[:]
        if _lib.XGetWindowProperty(self.handle, window, self.atom(name), 0, 1 << 24, 0, ANY_PROPERTY_TYPE,
                                   ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count), ctypes.byref(left),
                                   ctypes.byref(data)) != 0 or _errors:
            raise RuntimeError("cannot read %s of window %#x" % (name, window))
        try:
            if kind.value == 0:
                return None
            if size.value == 32:
                # Xlib hands 32-bit items over as longs of the client, sign-extended.
                value = [v & 0xFFFFFFFF for v in ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value]]
            else:
                value = ctypes.string_at(data, count.value * size.value // 8)
            return self.atom_name(kind.value), value
        finally:
            if data:
                _lib.XFree(data)

    def atom_name(self, atom):
        name = _lib.XGetAtomName(self.handle, atom)
        try:
            return ctypes.string_at(name).decode()
        finally:
            _lib.XFree(name)

    def cardinals(self, window, name):
        """A property of 32-bit numbers (CARDINAL) as a list, or None when it is not set."""
        found = self.property(window, name)
        return found[1] if found and found[0] == "CARDINAL" and isinstance(found[1], list) else None

    def close_politely(self, window):
        protocols = _lib.XInternAtom(self.handle, b"WM_PROTOCOLS", 0)
        delete = _lib.XInternAtom(self.handle, b"WM_DELETE_WINDOW", 0)
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        event.xclient.data[1] = 0  # CurrentTime
        _lib.XSendEvent(self.handle, window, 0, 0, ctypes.byref(event))
        _lib.XSync(self.handle, 0)

    def take_focus_away(self):
        _lib.XSetInputFocus(self.handle, 0, 0, 0)  # None, RevertToNone, CurrentTime
        _lib.XSync(self.handle, 0)


# ---- For the benchmark: keys straight through XTEST, and the window's damage
# (the X server's note that the window's pixels changed: a frame presented).

_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_lib.XStringToKeysym.restype = ctypes.c_ulong
_lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
_lib.XKeysymToKeycode.restype = ctypes.c_ubyte
_lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
_lib.XPending.argtypes = [ctypes.c_void_p]
_lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
_damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_damage.XDamageCreate.restype = ctypes.c_ulong
_damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
DAMAGE_REPORT_RAW_RECTANGLES = 0


class Damage:
    """Damage events of one window on a connection of its own."""

    def __init__(self, display_name, window):
        self.display = Display(display_name)
        base, error = ctypes.c_int(), ctypes.c_int()
        if not _damage.XDamageQueryExtension(self.display.handle, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.notify = base.value  # XDamageNotify is event 0 of the extension
        _damage.XDamageCreate(self.display.handle, window, DAMAGE_REPORT_RAW_RECTANGLES)
        _lib.XSync(self.display.handle, 0)
        self.fd = _lib.XConnectionNumber(self.display.handle)

    def drain(self):
        """How many damage events have come; takes them all."""
        n = 0
        event = XEvent()
        while _lib.XPending(self.display.handle):
            _lib.XNextEvent(self.display.handle, ctypes.byref(event))
            n += event.xclient.type == self.notify
        return n

    def close(self):
        self.display.close()


def keycode(display, name):
    return _lib.XKeysymToKeycode(display.handle, _lib.XStringToKeysym(name.encode()))


def fake_key(display, code, down):
    _xtst.XTestFakeKeyEvent(display.handle, code, 1 if down else 0, 0)
    _lib.XFlush(display.handle)


# ---- What a window manager finds at a window's first map.

class FirstMaps:
    """A window manager of the tests' own, on a connection of its own: every
    window made on the root is mapped only through it, and for each it keeps
    the given properties as they stood when the window asked to be mapped.

    The properties are followed from the window's creation on: read under a
    server grab as the creation is seen, then through their change events,
    which come in the order the server made them; a change that comes after
    the map request was not there at the map."""

    def __init__(self, display_name, names):
        self.display = Display(display_name)
        self.handle = self.display.handle
        self.names = list(names)
        self.atoms = {self.display.atom(name): name for name in self.names}
        self.root = _lib.XDefaultRootWindow(self.handle)
        del _errors[:]
        _lib.XSelectInput(self.handle, self.root, SUBSTRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_REDIRECT_MASK)
        _lib.XSync(self.handle, 0)
        if _errors:
            raise RuntimeError("another window manager runs on %s" % display_name)
        self.fd = _lib.XConnectionNumber(self.handle)
        self.followed = {}   # window -> {name: whether it is set}, up to its map request
        self.maps = {}       # window -> {name: value, None if unset} at its first map request
        self.late = {}       # window -> the names changed after its first map request, whose
        #                      value in maps may then be a later one

    def _read(self, window):
        found = {}
        for name in self.names:
            try:
                found[name] = self.display.property(window, name)
            except RuntimeError:  # the window is gone already
                found[name] = None
        return found

    def _take(self, event):
        kind = event.type
        if kind == CREATE_NOTIFY:
            e = event.xcreatewindow
            if e.parent == self.root and not e.override_redirect:
                _lib.XGrabServer(self.handle)
                _lib.XSelectInput(self.handle, e.window, PROPERTY_CHANGE_MASK)
                self.followed[e.window] = {name: value is not None for name, value in self._read(e.window).items()}
                _lib.XUngrabServer(self.handle)
                _lib.XFlush(self.handle)
        elif kind == PROPERTY_NOTIFY:
            e = event.xproperty
            name = self.atoms.get(e.atom)
            if name is None:
                return
            if e.window in self.maps:
                self.late.setdefault(e.window, set()).add(name)
            elif e.window in self.followed:
                self.followed[e.window][name] = e.state != PROPERTY_DELETE
        elif kind == CONFIGURE_REQUEST:
            e = event.xconfigurerequest
            changes = XWindowChanges(e.x, e.y, e.width, e.height, e.border_width, e.above, e.detail)
            _lib.XConfigureWindow(self.handle, e.window, e.value_mask & 0x7F, ctypes.byref(changes))
            _lib.XFlush(self.handle)
        elif kind == MAP_REQUEST:
            window = event.xmaprequest.window
            if window in self.followed and window not in self.maps:
                # Under a grab: the changes already made after the request are
                # in the queue now, behind it.
                _lib.XGrabServer(self.handle)
                _lib.XSync(self.handle, 0)
                values = self._read(window)
                later = []
                while _lib.XPending(self.handle):
                    queued = XEvent()
                    _lib.XNextEvent(self.handle, ctypes.byref(queued))
                    later.append(queued)
                _lib.XUngrabServer(self.handle)
                _lib.XFlush(self.handle)
                self.maps[window] = {name: values[name] if self.followed[window][name] else None
                                     for name in self.names}
                for queued in later:
                    self._take(queued)
            _lib.XMapWindow(self.handle, window)
            _lib.XFlush(self.handle)

    def serve(self, seconds=0.0):
        """Takes the events that came, and those that come for `seconds`."""
        import select
        import time
        end = time.monotonic() + seconds
        while True:
            while _lib.XPending(self.handle):
                event = XEvent()
                _lib.XNextEvent(self.handle, ctypes.byref(event))
                self._take(event)
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([self.fd], [], [], min(left, 0.05))

    def close(self):
        self.display.close()
