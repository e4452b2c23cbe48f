"""One process, many passes through a pipe: good files, missing files, folders, empty lines,
and a real X clipboard whose helper fails every so often. Resident memory after the first
1,000 passes must grow by less than 1 MB, open descriptors must not change, every pass must
get exactly one notice, and the clipboard must end with the last good file's snippet.
Usage: soak.py path/to/mdimage [passes]   (default 20000)"""
import os
import shutil
import sys
import time

from session import COPIED, COPY_FAILED, FAILED, Checks, Session, Xserver, scratch, snippet

exe = os.path.realpath(sys.argv[1])
passes = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
if not shutil.which("xclip"):
    print("xclip not installed: skipped")
    raise SystemExit(77)
work = scratch()
checks = Checks()
x = Xserver()

goods = []
for i, size in enumerate((0, 3000, 300 * 1024, 2 << 20)):
    goods.append(os.path.join(work, f"good{i}.png"))
    with open(goods[-1], "wb") as f:
        f.write(os.urandom(size))
lines = [(g, True) for g in goods] + [(os.path.join(work, "missing.png"), False), (work, False),
                                      ("", False)]

# xclip, failing every 13th call: the hand-off fails now and then, as a busy desktop's might.
real = shutil.which("xclip")
folder = os.path.join(work, "bin")
os.makedirs(folder)
with open(os.path.join(folder, "xclip"), "w") as f:
    f.write(f"""#!/bin/sh
n=$(($(cat '{work}/count' 2>/dev/null || echo 0) + 1))
echo $n >'{work}/count'
[ $((n % 13)) -eq 0 ] && exit 1
exec '{real}' "$@"
""")
os.chmod(os.path.join(folder, "xclip"), 0o755)
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env.update(DISPLAY=x.display, PATH=folder + ":" + os.environ["PATH"])
# Under AddressSanitizer, freed memory waits in quarantine and the sanitizer keeps books of its
# own, which read as growth: there the memory figure is not judged (leaks are, by LeakSanitizer).
with open(exe, "rb") as f:
    sanitized = b"__asan_init" in f.read()

s = Session(exe, env=env)
start = time.monotonic()
counts = {COPIED: 0, COPY_FAILED: 0, FAILED: 0}
last_copied = None
wrong = 0
rss_at_1000 = fds_at_1000 = None
for n in range(passes):
    path, good = lines[n % len(lines)] if n < passes - 1 else (goods[1], True)
    notice, _ = s.send(path.encode())
    if notice not in counts or (notice == FAILED) == good:
        wrong += 1
    else:
        counts[notice] += 1
    if notice == COPIED:
        last_copied = path
    if n + 1 == min(1000, passes // 2):
        rss_at_1000, fds_at_1000 = s.rss_kb(), s.fds()
rss_end, fds_end, zombies = s.rss_kb(), s.fds(), s.zombies()
code, err = s.close()
took = time.monotonic() - start

print(f"{passes} passes in {took:.0f} s: {counts[COPIED]} copied, {counts[COPY_FAILED]} hand-offs "
      f"failed, {counts[FAILED]} unreadable; resident memory {rss_at_1000} KB after "
      f"{min(1000, passes // 2)} passes, {rss_end} KB at the end; descriptors {fds_at_1000} then {fds_end}")
checks.check(wrong == 0, f"every pass got the one notice it should ({wrong} did not)")
if not sanitized:
    checks.check(rss_end - rss_at_1000 < 1024, f"resident memory grew {rss_end - rss_at_1000} KB")
checks.check(fds_end == fds_at_1000, "open descriptors unchanged")
checks.check(not zombies, "no zombie helpers")
checks.check(code == 0 and not err, "clean exit at the end of input")
checks.check(last_copied is not None and x.clipboard() == snippet(last_copied),
             "the clipboard holds the last good file's snippet")
x.stop()
shutil.rmtree(work, ignore_errors=True)
checks.finish()
