"""Times whole commands, alternating them run by run so that drift on a shared machine hits
each alike; prints each command's median wall time in milliseconds, one per line. With IDLE
set (seconds), each run comes after that long idle, as a user's next drop does."""
import os
import statistics
import subprocess
import sys
import time


def run_once(argv, stdin_path):
    with open(stdin_path or "/dev/null", "rb") as stdin:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


def main():
    runs = int(sys.argv[1])
    # Each command is "stdin-file|argv..." (stdin-file may be empty).
    commands = [c.split("|") for c in sys.argv[2:]]
    times = [[] for _ in commands]
    idle = float(os.environ.get("IDLE", "0"))
    warmup = 1 if idle > 0 else 3
    for i in range(runs + warmup):
        for k, (stdin, *argv) in enumerate(commands):
            time.sleep(idle)
            t = run_once(argv, stdin)
            if i >= warmup:  # the first rounds only warm the caches
                times[k].append(t)
    for t in times:
        print(f"{statistics.median(t) * 1e3:.3f}")


main()
