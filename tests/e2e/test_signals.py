"""Signal dispositions a parent hands down through exec: with SIGCHLD ignored, the kernel reaps
the clipboard helper by itself; the tool must still see that the helper took the text."""
import os
import shutil
import signal
import subprocess
import sys
import time

from session import COPIED, Checks, Session, Xserver, scratch, snippet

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
    # xclip's parent may exit before its forked child's claim on the selection reaches the server.
    for _ in range(40):
        if x.clipboard() == snippet(image):
            break
        time.sleep(0.05)
    checks.check(x.clipboard() == snippet(image), f"{name}: the clipboard holds its text")
code, err = s.close()
checks.check(code == 0 and not err, "clean exit")
x.stop()
shutil.rmtree(work)
checks.finish()
