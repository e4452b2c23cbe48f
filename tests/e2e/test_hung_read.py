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
from session import Checks, FedHelper, Session, scratch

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
helper = FedHelper(work)
try:
    for sig in (signal.SIGINT, signal.SIGHUP):
        name = sig.name
        fs.hanging.clear()
        fs.interrupted.clear()
        s = Session(exe, env=helper.env)
        pid = helper.feed(s, os.path.join(mount, "slow.png"))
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
        checks.check(pid > 0 and helper.ended(pid), f"{name}: the helper was ended")
        checks.check(not helper.took(), f"{name}: the helper took nothing")
finally:
    fs.close()
shutil.rmtree(work, ignore_errors=True)
checks.finish()
