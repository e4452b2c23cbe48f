"""Memory of one big pass with the real X clipboard (Xvfb + xclip): the tool's own peak (VmHWM),
the system's shared memory (Shmem in /proc/meminfo, where the text's memory file counts) before
the pass, at its highest while it runs, and once the tool is back at its prompt with xclip's
copy serving the clipboard; and xclip's own resident memory then.
Usage: python3 bench/memory.py path/to/mdimage [size in bytes, default 1000000000]
The file is sparse (its text is all "A"s): memory, not the encoder, is what is measured."""
import os
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tests", "e2e"))
from session import COPIED, Session, Xserver  # noqa: E402

if len(sys.argv) < 2:
    raise SystemExit(__doc__)
exe = os.path.realpath(sys.argv[1])
size = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000000


def shmem_mb():
    with open("/proc/meminfo") as f:
        return next(int(r.split()[1]) for r in f if r.startswith("Shmem:")) / 1024


def status_mb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return next(int(r.split()[1]) for r in f if r.startswith(field + ":")) / 1024


work = tempfile.mkdtemp(prefix="mdimage-bench-")
x = Xserver()
try:
    path = os.path.join(work, "big.png")
    with open(path, "wb") as f:
        f.truncate(size)
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env.update(DISPLAY=x.display, MDIMAGE_BENCH_RUN=work)
    s = Session(exe, env=env)
    before = shmem_mb()
    highest = [before]
    done = threading.Event()

    def watch():  # a look every 10 ms at the shared memory while the pass runs
        while not done.wait(0.01):
            highest[0] = max(highest[0], shmem_mb())

    watcher = threading.Thread(target=watch)
    watcher.start()
    notice, took = s.send(path.encode(), timeout=600)
    done.set()
    watcher.join()
    after = shmem_mb()
    peak = status_mb(s.proc.pid, "VmHWM")
    serving = 0.0
    for p in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{p}/comm") as f, open(f"/proc/{p}/environ", "rb") as e:
                if f.read().strip() == "xclip" and f"MDIMAGE_BENCH_RUN={work}".encode() in e.read():
                    serving += status_mb(p, "VmRSS")
        except OSError:
            pass  # gone meanwhile
    print(f"{size / 1e6:.0f} MB file, {notice} in {took:.2f} s: the tool's peak {peak:.1f} MB; "
          f"shared memory {before:.0f} MB before, {highest[0]:.0f} MB at most during the pass "
          f"(+{highest[0] - before:.0f}), {after:.0f} MB at the prompt (+{after - before:.0f}); "
          f"xclip serving: {serving:.0f} MB resident")
    s.close()
    if notice != COPIED:
        raise SystemExit(1)
finally:
    x.stop()
    shutil.rmtree(work, ignore_errors=True)
