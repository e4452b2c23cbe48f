"""The soak for mdimage.exe under Wine: one process, many passes, mixed good files, missing
files, folders, empty lines and devices, and now and then a clipboard that another program
holds for longer than the tool waits. Memory and the process's open descriptors (Wine keeps a
descriptor behind each file handle) must stay flat, each pass must get its one notice, and the
clipboard must end with the last good file's snippet.
Usage (from test_soak.sh, which sets up Wine): soak.py mdimage.exe helpers-folder passes"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from session import COPIED, COPY_FAILED, FAILED, Checks, Session, scratch, snippet  # noqa: E402

exe, helpers, passes = os.path.realpath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
work = scratch()
checks = Checks()


def win(path):
    return "Z:" + path.replace("/", "\\")


goods = []
for i, size in enumerate((0, 3000, 300 * 1024)):
    goods.append(os.path.join(work, f"good{i}.png"))
    with open(goods[-1], "wb") as f:
        f.write(os.urandom(size))
lines = [(win(g), g) for g in goods] + [(win(work + "/missing.png"), None), (win(work), None),
                                        ("", None), ("CON", None)]

s = Session(exe, argv_prefix=("wine",), patience=60)
counts = {COPIED: 0, COPY_FAILED: 0, FAILED: 0}
wrong = 0
last_copied = None
first = None
start = time.monotonic()
for n in range(passes):
    line, path = lines[n % len(lines)] if n < passes - 1 else (win(goods[1]), goods[1])
    holder = None
    if n % 200 == 199 and path is not None and n < passes - 1:
        holder = subprocess.Popen(["wine", os.path.join(helpers, "cliphold.exe"), "2500"],
                                  stdout=subprocess.PIPE)
        holder.stdout.readline()  # "held"
    notice, _ = s.send(line.encode())
    if holder is not None:
        holder.wait()
        expected = COPY_FAILED
    else:
        expected = FAILED if path is None else COPIED
    if notice != expected:
        wrong += 1
        print(f"pass {n}: {line!r} gave {notice!r}, expected {expected!r}")
    counts[notice] = counts.get(notice, 0) + 1
    if notice == COPIED:
        last_copied = path
    if n + 1 == min(500, passes // 2):
        first = (s.rss_kb(), s.fds())
end = (s.rss_kb(), s.fds())
code, err = s.close(timeout=30)
# Wine's bridge to the X clipboard may hold the clipboard a moment: read until it answers.
for _ in range(10):
    read = subprocess.run(["wine", os.path.join(helpers, "clipread.exe")], capture_output=True)
    if read.returncode == 0:
        break
    time.sleep(0.3)
clip = read.stdout
holds = [g for g in goods if snippet(g) == clip]
print(f"clipboard: {len(clip)} bytes, {read.returncode=}, the snippet of {holds or 'no good file'}")

print(f"{passes} passes in {time.monotonic() - start:.0f} s: {counts}; resident memory {first[0]} KB "
      f"after {min(500, passes // 2)} passes, {end[0]} KB at the end; descriptors {first[1]} then {end[1]}")
checks.check(wrong == 0, f"every pass got the one notice it should ({wrong} did not)")
checks.check(end[0] - first[0] < 1024, f"resident memory grew {end[0] - first[0]} KB")
checks.check(end[1] == first[1], "open descriptors (handles) unchanged")
checks.check(code == 0, "exit 0 at the end of input")
checks.check(last_copied is not None and clip == snippet(last_copied),
             "the clipboard holds the last good file's snippet")
checks.finish()
