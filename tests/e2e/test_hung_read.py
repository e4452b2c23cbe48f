"""A read that hangs mid-pass (a file on a network mount whose server stopped answering) gives
way to Ctrl+C and to a closed terminal: the tool ends the helper it was feeding, which takes
nothing, then dies of the signal. The file system is a small FUSE one, whose reads past a point
get no answer until they are interrupted."""
import os
import select
import shutil
import signal
import sys
import time

from hangfs import HangFS, available
from session import Checks, Session, scratch

exe = os.path.realpath(sys.argv[1])
why = available()
if why:
    print(f"{why}: skipped")
    raise SystemExit(77)
work = scratch()
checks = Checks()
mount = os.path.join(work, "mnt")
os.mkdir(mount)
# The first piece is read before the helper starts: the hang comes well after it.
fs = HangFS(mount, "slow.png", size=64 << 20, hang_from=8 << 20)
folder = os.path.join(work, "bin")
os.mkdir(folder)
told = os.path.join(work, "reading")
os.mkfifo(told)
with open(os.path.join(folder, "xclip"), "w") as f:
    f.write(f"#!/bin/sh\nhead -c 1000 >/dev/null\necho $$ >'{told}'\n"
            f"cat >/dev/null\ntouch \"$0.took\"\n")
os.chmod(os.path.join(folder, "xclip"), 0o755)
took = os.path.join(folder, "xclip.took")
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env.update(PATH=folder + ":/usr/bin:/bin", DISPLAY=":4242")
try:
    for sig in (signal.SIGINT, signal.SIGHUP):
        name = sig.name
        fs.hanging.clear()
        fs.interrupted.clear()
        s = Session(exe, env=env)
        pipe = os.open(told, os.O_RDONLY | os.O_NONBLOCK)
        s.write(os.path.join(mount, "slow.png").encode() + b"\n")
        ready = select.select([pipe], [], [], 120)[0]  # bounds that only catch a hang
        pid = int(os.read(pipe, 64) or b"0") if ready else 0
        os.close(pipe)
        checks.check(pid > 0, f"{name}: the helper is being fed")
        checks.check(fs.hanging.wait(120), f"{name}: the tool's read hangs")
        sent = time.monotonic()
        s.proc.send_signal(sig)
        try:
            s.proc.wait(120)
        except Exception:
            s.proc.kill()
            s.proc.wait()
        checks.check(s.proc.returncode == -sig,
                     f"{name}: the tool dies of it ({s.proc.returncode}, "
                     f"{time.monotonic() - sent:.2f} s after it)")
        checks.check(fs.interrupted.is_set(), f"{name}: the read was interrupted")
        if pid > 0:
            try:
                ended = os.pidfd_open(pid)
                gone = bool(select.select([ended], [], [], 60)[0])  # readable once it has ended
                os.close(ended)
            except ProcessLookupError:
                gone = True
            checks.check(gone, f"{name}: the helper was ended")
        checks.check(not os.path.exists(took), f"{name}: the helper took nothing")
        if os.path.exists(took):
            os.remove(took)
finally:
    fs.close()
shutil.rmtree(work, ignore_errors=True)
checks.finish()
