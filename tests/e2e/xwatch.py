"""Says "ready" once it watches the X clipboard of $DISPLAY, then one line, "claimed", each time
a program takes the clipboard's selection (XFixes' owner change event). xclip and xsel hand
the text to a copy of themselves in the background, which takes the selection after the
tool's notice: a test waits for this line instead of guessing how long that takes."""
import ctypes
import ctypes.util
import os
import select
import sys

OWNER_CHANGE_MASK = 1  # XFixesSetSelectionOwnerNotifyMask
OWNER_CHANGE = 0  # XFixesSelectionNotify, counted from the extension's first event


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for name in ("XDefaultRootWindow", "XInternAtom"):
        getattr(x11, name).restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XConnectionNumber.argtypes = x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 2
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 2
    xfixes.XFixesSelectSelectionInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                                  ctypes.c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("xwatch: cannot open the display")
    base, errors = ctypes.c_int(), ctypes.c_int()
    if not xfixes.XFixesQueryExtension(display, ctypes.byref(base), ctypes.byref(errors)):
        raise SystemExit("xwatch: the X server has no XFixes")
    major, minor = ctypes.c_int(5), ctypes.c_int(0)
    xfixes.XFixesQueryVersion(display, ctypes.byref(major), ctypes.byref(minor))
    clipboard = x11.XInternAtom(display, b"CLIPBOARD", 0)
    xfixes.XFixesSelectSelectionInput(display, x11.XDefaultRootWindow(display), clipboard,
                                      OWNER_CHANGE_MASK)
    x11.XSync(display, 0)  # the server has the request: no claim from now on goes unseen
    print("ready", flush=True)

    event = ctypes.create_string_buffer(192)  # an XEvent: 24 longs
    fd = x11.XConnectionNumber(display)
    while True:
        while not x11.XPending(display):
            select.select([fd], [], [])
        x11.XNextEvent(display, event)
        if ctypes.c_int.from_buffer(event).value == base.value + OWNER_CHANGE:
            try:
                print("claimed", flush=True)
            except BrokenPipeError:
                os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
