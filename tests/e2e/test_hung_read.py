"""A read that hangs mid-pass (a file on a network mount whose server stopped answering) gives
way to Ctrl+C and to a closed terminal, and so does a look at the file that hangs: the tool ends
the helper it was feeding, which takes nothing, then dies of the signal. The file systems are
small FUSE ones, whose requests past a point get no answer until they are interrupted."""
import os
import shutil
import signal
import subprocess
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
# Two file systems: on one, a read hangs well after the first piece (which is read before the
# helper starts); on the other, every read is answered, but the look at the file once it has
# been read whole (is it unchanged?) hangs.
mounts = [os.path.join(work, name) for name in ("reads", "looks")]
for folder in mounts:
    os.mkdir(folder)
systems = [HangFS(mounts[0], "slow.png", size=64 << 20, hang_from=8 << 20),
           HangFS(mounts[1], "slow.png", size=8 << 20, hang_from=8 << 20, stat_hangs=True)]
helper = FedHelper(work)
cases = ((signal.SIGINT, 0, "read"), (signal.SIGHUP, 0, "read"), (signal.SIGTERM, 1, "look"))
try:
    for sig, where, what in cases:
        name = f"{sig.name}, a {what} that hangs"
        fs = systems[where]
        fs.hanging.clear()
        fs.interrupted.clear()
        s = Session(exe, env=helper.env)
        pid = helper.feed(s, os.path.join(mounts[where], "slow.png"))
        checks.check(pid > 0, f"{name}: the helper is being fed")
        checks.check(fs.hanging.wait(120), f"{name}: the tool waits on the file system")
        sent = time.monotonic()
        s.proc.send_signal(sig)
        try:
            s.proc.wait(120)
        except subprocess.TimeoutExpired:
            s.proc.kill()
            s.proc.wait()
        checks.check(s.proc.returncode == -sig,
                     f"{name}: the tool dies of it ({s.proc.returncode}, "
                     f"{time.monotonic() - sent:.2f} s after it)")
        checks.check(fs.interrupted.is_set(), f"{name}: the {what} was interrupted")
        checks.check(pid > 0 and helper.ended(pid), f"{name}: the helper was ended")
        checks.check(not helper.took(), f"{name}: the helper took nothing")
finally:
    for fs in systems:
        fs.close()
shutil.rmtree(work, ignore_errors=True)
checks.finish()
