#!/usr/bin/env python3
"""One process, many passes through a pipe: good files, missing files, folders, empty lines
(and devices on Windows), with a clipboard that now and then cannot be had. Native, the X
clipboard's helper fails every 13th call; under Wine, another program holds the clipboard
through the whole of every 200th pass. Resident memory must grow by less than 1 MB
after the first passes, open descriptors (Wine keeps one behind each file handle) must not
change, every pass must get exactly its one notice, and the clipboard must end with the last
good file's snippet.
Usage: soak.py path/to/mdimage [passes]                    (default 20000)
       soak.py --wine helpers-folder path/to/mdimage.exe [passes]   (run by test_soak.sh,
       which sets up Wine and its X server)"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import COPIED, COPY_FAILED, FAILED, Checks, Session, Xserver, scratch, snippet  # noqa: E402


class Native:
    """The native tool against a private X server and an xclip that fails every 13th call."""
    sizes = (0, 3000, 300 * 1024, 2 << 20)
    checkpoint = 1000

    def __init__(self, exe, work):
        if not shutil.which("xclip"):
            print("xclip not installed: skipped")
            raise SystemExit(77)
        self.x = Xserver()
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
        self.env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        self.env.update(DISPLAY=self.x.display, PATH=folder + ":" + os.environ["PATH"])
        # Under AddressSanitizer, freed memory waits in quarantine and the sanitizer keeps books
        # of its own, which read as growth: there memory is not judged (LeakSanitizer is).
        with open(exe, "rb") as f:
            self.judge_memory = b"__asan_init" not in f.read()
        self.bad = [os.path.join(work, "missing.png"), work, ""]

    def line(self, path):
        return path

    def start(self, exe):
        return Session(exe, env=self.env)

    def hold(self, n, passes):
        """The failing helper needs no set-up: a good file may get either notice."""
        return None, {COPIED, COPY_FAILED}

    def holds(self, want):
        return self.x.holds(want)

    def finish(self, s, checks):
        zombies = s.zombies()
        code, err = s.close()
        checks.check(not zombies, "no zombie helpers")
        checks.check(code == 0 and not err, "clean exit at the end of input")
        self.x.stop()


class Wine:
    """mdimage.exe under Wine, with cliphold.exe holding the clipboard every 200th pass."""
    sizes = (0, 3000, 300 * 1024)
    checkpoint = 500
    judge_memory = True

    def __init__(self, helpers, work):
        self.helpers, self.work = helpers, work
        self.bad = [os.path.join(work, "missing.png"), work, "", "CON"]

    def line(self, path):
        return path if path in ("", "CON") else "Z:" + path.replace("/", "\\")

    def start(self, exe):
        return Session(exe, argv_prefix=("wine",))

    def hold(self, n, passes):
        """Every 200th pass, cliphold.exe has the clipboard until let_go tells it to let go."""
        if n % 200 != 199 or n >= passes - 1:
            return None, {COPIED}
        # Wine's errors kept, to be shown should it fail.
        errors = os.path.join(self.work, "cliphold.err")
        with open(errors, "wb") as err:
            holder = subprocess.Popen(["wine", os.path.join(self.helpers, "cliphold.exe")],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                      env={**os.environ, "WINEDEBUG": "-all,err+all"})
        said = holder.stdout.readline().strip()
        if said != b"held":
            code = holder.wait()
            with open(errors, "rb") as err:
                raise SystemExit(f"cliphold.exe did not get the clipboard: {said!r}, exit {code}, "
                                 f"Wine said {err.read()[-2000:]!r}")
        return holder, {COPY_FAILED}

    def holds(self, want):
        # clipread.exe waits while another program (Wine's bridge to X) has the clipboard open.
        read = subprocess.run(["wine", os.path.join(self.helpers, "clipread.exe")],
                              capture_output=True, timeout=120)
        return read.returncode == 0 and read.stdout == want

    def finish(self, s, checks):
        code, _ = s.close(timeout=120)
        checks.check(code == 0, "exit 0 at the end of input")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", metavar="HELPERS", help="run the .exe under Wine")
    parser.add_argument("exe")
    parser.add_argument("passes", type=int, nargs="?", default=20000)
    args = parser.parse_args()
    exe, passes = os.path.realpath(args.exe), args.passes
    work = scratch()
    checks = Checks()
    side = Wine(args.wine, work) if args.wine else Native(exe, work)

    goods = []
    for i, size in enumerate(side.sizes):
        goods.append(os.path.join(work, f"good{i}.png"))
        with open(goods[-1], "wb") as f:
            f.write(os.urandom(size))
    cases = [(g, True) for g in goods] + [(b, False) for b in side.bad]

    s = side.start(exe)
    start = time.monotonic()
    counts = {}
    wrong = 0
    last_copied = first = None
    checkpoint = min(side.checkpoint, passes // 2)
    for n in range(passes):
        path, good = cases[n % len(cases)] if n < passes - 1 else (goods[1], True)
        holder, allowed = side.hold(n, passes) if good else (None, {FAILED})
        notice, _ = s.send(side.line(path).encode())
        if holder is not None:
            holder.communicate(b"go\n", timeout=120)
        if notice not in allowed:
            wrong += 1
            print(f"pass {n}: {path!r} gave {notice!r}, expected one of {allowed}")
        counts[notice] = counts.get(notice, 0) + 1
        if notice == COPIED:
            last_copied = path
        if n + 1 == checkpoint:
            first = (s.rss_kb(), s.fds())
    end = (s.rss_kb(), s.fds())
    took = time.monotonic() - start
    held = last_copied is not None and side.holds(snippet(last_copied))
    side.finish(s, checks)

    print(f"{passes} passes in {took:.0f} s: {counts}; resident memory {first[0]} KB after "
          f"{checkpoint} passes, {end[0]} KB at the end; descriptors {first[1]} then {end[1]}")
    checks.check(wrong == 0, f"every pass got the one notice it should ({wrong} did not)")
    if side.judge_memory:
        checks.check(end[0] - first[0] < 1024, f"resident memory grew {end[0] - first[0]} KB")
    checks.check(end[1] == first[1], "open descriptors unchanged")
    checks.check(held, "the clipboard holds the last good file's snippet")
    shutil.rmtree(work, ignore_errors=True)
    checks.finish()


main()
