"""Signals the tool must live with. A parent may hand down SIGCHLD ignored through exec: the
kernel then reaps the clipboard helper by itself, and the tool must still see that the helper
took the text. Ctrl+C (or any ending signal) during a pass must end the helper being fed
first: left alone, it would see the end of its input and take a cut text."""
import os
import shutil
import signal
import subprocess
import sys
import select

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

# Ctrl+C while a big file streams to a stand-in helper, which tells its pid through a pipe once
# it has started reading and, should its input ever end, leaves a mark that it took the text.
big = os.path.join(work, "big.png")
with open(big, "wb") as f:
    f.truncate(2 << 30)  # sparse: costs no disk, and takes seconds to stream
folder = os.path.join(work, "bin")
os.mkdir(folder)
told = os.path.join(work, "reading")
os.mkfifo(told)
with open(os.path.join(folder, "xclip"), "w") as f:
    f.write(f"#!/bin/sh\nhead -c 1000 >/dev/null\necho $$ >'{told}'\n"
            f"cat >/dev/null\ntouch '{work}/took'\n")
os.chmod(os.path.join(folder, "xclip"), 0o755)
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env.update(PATH=folder + ":/usr/bin:/bin", DISPLAY=":4242")
s = Session(exe, env=env)
pipe = os.open(told, os.O_RDONLY | os.O_NONBLOCK)
s.write(big.encode() + b"\n")
ready = select.select([pipe], [], [], 60)[0]  # a bound that only catches a hang
pid = int(os.read(pipe, 64) or b"0") if ready else 0
os.close(pipe)
checks.check(pid > 0, "Ctrl+C: the helper is being fed")
s.proc.send_signal(signal.SIGINT)
s.proc.wait(30)
checks.check(s.proc.returncode == -signal.SIGINT, f"Ctrl+C: the tool ends of it ({s.proc.returncode})")
if pid > 0:
    try:
        ended = os.pidfd_open(pid)
        gone = bool(select.select([ended], [], [], 30)[0])  # readable once the helper has ended
        os.close(ended)
    except ProcessLookupError:
        gone = True
    checks.check(gone, "Ctrl+C: the helper was ended")
checks.check(not os.path.exists(os.path.join(work, "took")), "Ctrl+C: the helper took nothing")
shutil.rmtree(work)
checks.finish()
