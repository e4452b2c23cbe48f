"""One pass in a fresh process with no clipboard reachable (read + encode + a failed hand-off),
after 3 s idle as a user's next drop comes, and back to back; against `base64 -w0` of the same
file in the same pattern, optionally against another build of the tool, and beside the cost of
taking and filling as much fresh memory as the file's text needs (dd).
Usage: python3 bench/idle.py path/to/mdimage [path/to/old/mdimage ...]
Environment: ROUNDS (default 7), SIZES in bytes (default "300000 30000000 100000000"),
IDLE seconds (default 3)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

rounds = int(os.environ.get("ROUNDS", "7"))
sizes = [int(s) for s in os.environ.get("SIZES", "300000 30000000 100000000").split()]
idle = float(os.environ.get("IDLE", "3"))
exes = [os.path.realpath(p) for p in sys.argv[1:]]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
work = tempfile.mkdtemp(prefix="mdimage-bench-")


def timed(argv, stdin_path):
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, env=env, check=True)
        return (time.perf_counter() - start) * 1e3


def contenders(path):
    line = path + ".line"
    with open(line, "w") as f:
        f.write(path + "\n")
    # More than one other build (for experiments): each is named by its file.
    names = ["mdimage", "old build"] if len(exes) <= 2 else [os.path.basename(e) for e in exes]
    named = [(name, [exe], line) for name, exe in zip(names, exes)]
    # The floor after a pause: taking as much fresh memory as the text needs, and filling it.
    text = 23 + (os.path.getsize(path) + 2) // 3 * 4
    floor = ["dd", "if=/dev/zero", "of=/dev/null", f"bs={text}", "count=1", "status=none"]
    return named + [("fresh memory for the text (dd)", floor, "/dev/null"),
                    ("base64 -w0", ["base64", "-w0", path], "/dev/null")]


def measure(path, pause):
    """Medians in ms per contender, runs interleaved so that drift hits each alike."""
    runs = contenders(path)
    for _, argv, stdin in runs:  # the file into the page cache, the programs too
        timed(argv, stdin)
    times = {name: [] for name, _, _ in runs}
    for i in range(rounds):
        # Rotate the order, so that none always follows the same neighbour.
        for name, argv, stdin in runs[i % len(runs):] + runs[:i % len(runs)]:
            if pause:
                time.sleep(pause)
            times[name].append(timed(argv, stdin))
    return {name: statistics.median(t) for name, t in times.items()}


print(f"{rounds} rounds, medians; ratios to base64 -w0 of the same file in the same pattern")
for size in sizes:
    path = os.path.join(work, f"file{size}")
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    for label, pause in ((f"after {idle:g} s idle", idle), ("back to back", 0)):
        got = measure(path, pause)
        base = got["base64 -w0"]
        row = ", ".join(f"{name} {ms:8.2f} ms ({ms / base:.2f})" for name, ms in got.items())
        print(f"{size / 1e6:6.1f} MB {label:>16}: {row}", flush=True)
    os.remove(path)
shutil.rmtree(work)
