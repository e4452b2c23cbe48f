#!/usr/bin/env python3
"""Ends an X server for good, and what it keeps in /tmp with it:

    xstop.py PID [DISPLAY_NUMBER]

An X server takes SIGTERM by setting a flag that its main loop reads before it sleeps. A
SIGTERM that comes between that read and the sleep leaves it asleep until the next client or
timer: a test waiting for it to end would wait for good. So each SIGTERM is followed by a
connection to the server's socket, which wakes it to read the flag; the pair is sent again
every few seconds while it runs. One still running after a minute, which only a hang takes, is
killed, and its lock file and socket are removed (they belong to the display the caller owns).
Waits on the process itself (a pidfd), so it works for a process that is not its child; the
parent still reaps it. Exits 0 once it has ended.
"""
import os, select, signal, socket, sys, time


def wake(number):
    """Connects to the server's socket and leaves at once; a server that has gone refuses."""
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(f"/tmp/.X11-unix/X{number}")
        except OSError:
            pass


def stop(pid, number=None, bound=60.0):
    """Ends the process pid (an X server on the display number, if known) as described above."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        end = time.monotonic() + bound
        while time.monotonic() < end:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                return
            if number is not None:
                wake(number)
            if select.select([fd], [], [], 5.0)[0]:
                return
        signal.pidfd_send_signal(fd, signal.SIGKILL)
        select.select([fd], [], [])
        if number is not None:
            for left in (f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"):
                try:
                    os.unlink(left)
                except FileNotFoundError:
                    pass
    finally:
        os.close(fd)


if __name__ == "__main__":
    stop(int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else None)
