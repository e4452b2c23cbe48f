"""Signals the tool must live with. A parent may hand down SIGCHLD ignored through exec: the
kernel then reaps the clipboard helper by itself, and the tool must still see that the helper
took the text. A file cut short while a pass reads it raises SIGBUS where it is mapped: the
pass must end in a notice, never kill the tool."""
import base64
import os
import shutil
import signal
import subprocess
import sys
import threading

from session import COPIED, FAILED, Checks, Session, Xserver, scratch, snippet

exe = os.path.realpath(sys.argv[1])
if not shutil.which("xclip"):
    print("xclip not installed: skipped")
    raise SystemExit(77)
work = scratch()
checks = Checks()
images = [os.path.join(work, f"image{n}.png") for n in (1, 2)]
for image in images:
    with open(image, "wb") as f:
        f.write(os.urandom(300000))

x = Xserver()
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env["DISPLAY"] = x.display


def ignored(pid):
    """The set of signals the process ignores, from /proc."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(row.split()[1], 16) for row in f if row.startswith("SigIgn:"))
    return {n for n in range(1, 65) if mask >> (n - 1) & 1}


# Python's restore_signals puts back only SIGPIPE and SIGXFSZ: SIGCHLD stays ignored in the tool.
# The tool resets it at once, so see it in a stand-in started the same way.
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
probe = subprocess.Popen(["sleep", "10"])
checks.check(signal.SIGCHLD in ignored(probe.pid), "a child is started with SIGCHLD ignored")
probe.kill()
s = Session(exe, env=env)
for image in images:
    name = os.path.basename(image)
    notice = s.send(image.encode())[0]
    checks.check(notice == COPIED, f"{name}: {notice}")
    checks.check(x.holds(snippet(image)), f"{name}: the clipboard holds its text")
code, err = s.close()
checks.check(code == 0 and not err, "clean exit")
x.stop()
signal.signal(signal.SIGCHLD, signal.SIG_DFL)

# A file cut short and grown back over and over by another program, during passes. A stand-in
# helper keeps what it is given: any text the tool calls copied must be of bytes the file held.
big = os.path.join(work, "cut.png")
size = 64 << 20
with open(big, "wb") as f:
    f.write(b"x" * size)
folder = os.path.join(work, "bin")
os.mkdir(folder)
with open(os.path.join(folder, "xclip"), "w") as f:
    f.write(f"#!/bin/sh\ncat >'{work}/got'\n")
os.chmod(os.path.join(folder, "xclip"), 0o755)
env.update(PATH=folder + ":/usr/bin:/bin", DISPLAY=":4242")
stop = threading.Event()


def cutter():
    # Whole most of the time, so that most passes map it, and cut every few milliseconds.
    while not stop.wait(0.002):
        os.truncate(big, 4096)
        os.truncate(big, size)


thread = threading.Thread(target=cutter)
thread.start()
s = Session(exe, env=env)
notices = [s.send(big.encode(), timeout=60)[0] for _ in range(20)]
stop.set()
thread.join()
counts = {n: notices.count(n) for n in set(notices)}
checks.check(set(notices) <= {COPIED, FAILED} and FAILED in notices,
             f"file cut during passes: a notice each, some failures: {counts}")
if COPIED in notices:
    with open(os.path.join(work, "got"), "rb") as f:
        text = f.read()
    held = base64.b64decode(text[len(b"![](data:image;base64,"):-1])
    checks.check(len(held) <= size and not held.strip(b"x\0"), "copied text: bytes the file held")
code, err = s.close()
checks.check(code == 0 and not err, "clean exit after the cut file")
shutil.rmtree(work)
checks.finish()
