"""The X clipboard of $DISPLAY for the tests, through libX11 and libXfixes.

  xselection.py watch   says "ready" once it watches, then "claimed" each time a program takes
                        the clipboard: xclip and xsel hand the text to a copy of themselves in
                        the background, which takes it after the tool's notice, and a test
                        waits for this line instead of guessing how long that takes.
  xselection.py read    prints the clipboard's text, as `xclip -o` does, and exits 1 when
                        there is none. An owner that leaves in the middle of a large (INCR)
                        transfer never sends the rest (xsel leaves as soon as another program
                        takes the clipboard), and `xclip -o` would wait for it forever: this
                        reader starts again whenever the clipboard changes hands while it
                        reads."""
import ctypes
import ctypes.util
import os
import select
import sys

c_ulong, c_long, c_int, c_void_p = ctypes.c_ulong, ctypes.c_long, ctypes.c_int, ctypes.c_void_p
SET_OWNER, OWNER_GONE = 1, 2 | 4  # XFixes: SetSelectionOwner, SelectionWindowDestroy, ClientClose
PROPERTY_NOTIFY, SELECTION_NOTIFY, NEW_VALUE, PROPERTY_CHANGE_MASK = 28, 31, 0, 1 << 22


class EventHead(ctypes.Structure):
    # The fields every XEvent starts with, and the window it concerns.
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int),
                ("display", c_void_p), ("window", c_ulong)]


class SelectionEvent(ctypes.Structure):
    _fields_ = EventHead._fields_ + [("selection", c_ulong), ("target", c_ulong),
                                     ("property", c_ulong), ("time", c_ulong)]


class PropertyEvent(ctypes.Structure):
    _fields_ = EventHead._fields_ + [("atom", c_ulong), ("time", c_ulong), ("state", c_int)]


def library(name, functions):
    lib = ctypes.CDLL(ctypes.util.find_library(name) or f"lib{name}.so.6")
    for fname, restype, argtypes in functions:
        getattr(lib, fname).restype = restype
        getattr(lib, fname).argtypes = argtypes
    return lib


P = ctypes.POINTER
x11 = library("X11", [
    ("XOpenDisplay", c_void_p, [ctypes.c_char_p]),
    ("XDefaultRootWindow", c_ulong, [c_void_p]),
    ("XInternAtom", c_ulong, [c_void_p, ctypes.c_char_p, c_int]),
    ("XConnectionNumber", c_int, [c_void_p]),
    ("XPending", c_int, [c_void_p]),
    ("XSync", c_int, [c_void_p, c_int]),
    ("XNextEvent", c_int, [c_void_p, c_void_p]),
    ("XCreateSimpleWindow", c_ulong, [c_void_p, c_ulong] + [c_int] * 2 + [ctypes.c_uint] * 3
     + [c_ulong] * 2),
    ("XDestroyWindow", c_int, [c_void_p, c_ulong]),
    ("XSelectInput", c_int, [c_void_p, c_ulong, c_long]),
    ("XConvertSelection", c_int, [c_void_p] + [c_ulong] * 5),
    ("XGetWindowProperty", c_int, [c_void_p, c_ulong, c_ulong, c_long, c_long, c_int, c_ulong,
                                   P(c_ulong), P(c_int), P(c_ulong), P(c_ulong),
                                   P(P(ctypes.c_ubyte))]),
    ("XFree", c_int, [c_void_p]),
])
xfixes = library("Xfixes", [
    ("XFixesQueryExtension", c_int, [c_void_p, P(c_int), P(c_int)]),
    ("XFixesQueryVersion", c_int, [c_void_p, P(c_int), P(c_int)]),
    ("XFixesSelectSelectionInput", None, [c_void_p, c_ulong, c_ulong, c_ulong]),
])


class Clipboard:
    """A connection to $DISPLAY that hears of the clipboard's owners as the mask says."""

    def __init__(self, mask):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("xselection: cannot open the display")
        base, errors = c_int(), c_int()
        if not xfixes.XFixesQueryExtension(self.display, ctypes.byref(base), ctypes.byref(errors)):
            raise SystemExit("xselection: the X server has no XFixes")
        self.owner_event = base.value  # XFixesSelectionNotify, the extension's first event
        major, minor = c_int(5), c_int(0)
        xfixes.XFixesQueryVersion(self.display, ctypes.byref(major), ctypes.byref(minor))
        self.atom = {name: x11.XInternAtom(self.display, name.encode(), 0)
                     for name in ("CLIPBOARD", "UTF8_STRING", "STRING", "INCR", "MDIMAGE_TEST")}
        self.root = x11.XDefaultRootWindow(self.display)
        xfixes.XFixesSelectSelectionInput(self.display, self.root, self.atom["CLIPBOARD"], mask)
        x11.XSync(self.display, 0)  # the server has the request: no change from now on goes unseen
        self.event = ctypes.create_string_buffer(192)  # an XEvent: 24 longs

    def next_event(self):
        """Waits for the next event; returns its head, or None for an owner change."""
        fd = x11.XConnectionNumber(self.display)
        while not x11.XPending(self.display):
            select.select([fd], [], [])
        x11.XNextEvent(self.display, self.event)
        head = EventHead.from_buffer(self.event)
        return None if head.type == self.owner_event else head

    def take(self, window):
        """Returns the test property's value and type on the window, and deletes it."""
        kind, form, count, after = c_ulong(), c_int(), c_ulong(), c_ulong()
        data = P(ctypes.c_ubyte)()
        x11.XGetWindowProperty(self.display, window, self.atom["MDIMAGE_TEST"], 0, 1 << 28, 1, 0,
                               ctypes.byref(kind), ctypes.byref(form), ctypes.byref(count),
                               ctypes.byref(after), ctypes.byref(data))
        size = count.value * {8: 1, 16: 2, 32: ctypes.sizeof(c_long)}.get(form.value, 0)
        value = ctypes.string_at(data, size) if data else b""
        if data:
            x11.XFree(data)
        return value, kind.value

    def transfer(self, window, target):
        """Returns the clipboard's text as the target type, b"" for none, or None when the
        clipboard changed hands before the text was whole."""
        x11.XConvertSelection(self.display, self.atom["CLIPBOARD"], target,
                              self.atom["MDIMAGE_TEST"], window, 0)
        pieces = None  # the pieces of an INCR transfer, once one has begun
        while True:
            head = self.next_event()
            if head is None:
                return None
            if head.window != window:
                continue
            if head.type == SELECTION_NOTIFY and pieces is None:
                if SelectionEvent.from_buffer(self.event).property == 0:
                    return b""  # no owner, or none that gives this type
                value, kind = self.take(window)  # deleting it asks an INCR owner to begin
                if kind != self.atom["INCR"]:
                    return value
                pieces = []
            elif head.type == PROPERTY_NOTIFY and pieces is not None:
                change = PropertyEvent.from_buffer(self.event)
                if change.atom == self.atom["MDIMAGE_TEST"] and change.state == NEW_VALUE:
                    value, _ = self.take(window)
                    if not value:
                        return b"".join(pieces)
                    pieces.append(value)

    def read(self):
        """Returns the clipboard's text, UTF8_STRING or else STRING; b"" when it has none."""
        while True:
            window = x11.XCreateSimpleWindow(self.display, self.root, 0, 0, 1, 1, 0, 0, 0)
            x11.XSelectInput(self.display, window, PROPERTY_CHANGE_MASK)
            text = self.transfer(window, self.atom["UTF8_STRING"])
            if text == b"":
                text = self.transfer(window, self.atom["STRING"])
            x11.XDestroyWindow(self.display, window)
            if text is not None:
                return text


def main(mode):
    if mode == "read":
        text = Clipboard(SET_OWNER | OWNER_GONE).read()
        sys.stdout.buffer.write(text)
        return 0 if text else 1
    clipboard = Clipboard(SET_OWNER)
    print("ready", flush=True)
    while True:
        if clipboard.next_event() is None:
            try:
                print("claimed", flush=True)
            except BrokenPipeError:
                os._exit(0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "watch"))
