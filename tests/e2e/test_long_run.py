"""A long run keeps the memory of one pass: 30 passes of a 10 MB file through one process (into a
stand-in helper that discards the text) leave resident memory within 1 MB of what it was after
the second pass. Made and freed on every pass, the piece buffers let it grow by about half a MB
a pass. Not judged under AddressSanitizer, whose quarantine reads as growth.
Usage: test_long_run.py path/to/mdimage"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import COPIED, Checks, Session, scratch  # noqa: E402


def main():
    exe = os.path.realpath(sys.argv[1])
    with open(exe, "rb") as f:
        if b"__asan_init" in f.read():
            print("built with AddressSanitizer: memory not judged, skipped")
            raise SystemExit(77)
    work = scratch()
    os.makedirs(os.path.join(work, "bin"))
    helper = os.path.join(work, "bin", "xclip")
    with open(helper, "w") as f:
        f.write("#!/bin/sh\nexec cat >/dev/null\n")
    os.chmod(helper, 0o755)
    picture = os.path.join(work, "big.png")
    with open(picture, "wb") as f:
        f.write(os.urandom(10_000_000))
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env.update(DISPLAY=":4242", PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"])
    checks = Checks()
    s = Session(exe, env=env)
    rss = []
    notices = set()
    for _ in range(30):
        notices.add(s.send(picture.encode())[0])
        rss.append(s.rss_kb())
    checks.check(notices == {COPIED}, f"every pass copied ({notices})")
    s.close()
    print(f"resident memory after passes 1, 2, 10, 30: {rss[0]}, {rss[1]}, {rss[9]}, {rss[-1]} KB")
    checks.check(rss[-1] - rss[1] < 1024, f"grew {rss[-1] - rss[1]} KB from pass 2 to pass 30")
    shutil.rmtree(work, ignore_errors=True)
    checks.finish()


main()
