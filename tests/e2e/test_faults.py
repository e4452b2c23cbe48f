"""Faults provoked around a running tool: clipboard helpers that fail, crash, hang, stop
reading or say a lot; a display that goes away and comes back; files that can't be read whole; odd input;
output that goes away. Each pass must end in one notice and the next prompt, with no zombie."""
import array
import fcntl
import os
import shutil
import signal
import select
import stat
import struct
import subprocess
import sys
import termios
import time
from concurrent.futures import ThreadPoolExecutor

from session import (COPIED, COPY_FAILED, FAILED, Checks, Session, Told, Xserver, read_until,
                     scratch, snippet)

exe = os.path.realpath(sys.argv[1])
work = scratch()
checks = Checks()
small = os.path.join(work, "small.png")
big = os.path.join(work, "big.png")
with open(small, "wb") as f:
    f.write(os.urandom(3000))
with open(big, "wb") as f:
    f.write(os.urandom(3 << 20))  # more than a pipe holds: a helper must read it

# Stand-in clipboard helpers, each installed as "xclip" on a PATH of its own.
reason = "Error: Can't open display: :4242"
helpers = {
    "exits 1": f"cat >/dev/null; echo \"{reason}\" >&2; exit 1",
    "crashes": "cat >/dev/null; kill -SEGV $$",
    "hangs after reading": f"echo $$ >>'{work}/hung'; cat >/dev/null; exec sleep 1001",
    "hangs with a child": f"sleep 1002 & echo $! >>'{work}/children'; cat >/dev/null; wait",
    "closes its input early": "exec 0<&-; exec sleep 0.3",
    "says 1 MB, then fails": "head -c 1048576 /dev/zero | tr '\\0' x >&2; cat >/dev/null; exit 1",
    "says 1 MB, then works": f"head -c 1048576 /dev/zero | tr '\\0' x >&2; cat >'{work}/got'",
    "works": f"cat >'{work}/got'",
}


def helper_env(script):
    folder = os.path.join(work, "bin-" + str(abs(hash(script))))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "xclip")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, 0o755)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
    env.update(PATH=folder + ":/usr/bin:/bin", DISPLAY=":4242")
    return env


def drained(pipe):
    """Returns once the tool has read all that was written to the pipe (none left in it), so
    that what is written next comes in a read of its own."""
    left = array.array("i", [0])
    while fcntl.ioctl(pipe.fileno(), termios.FIONREAD, left) == 0 and left[0]:
        time.sleep(0.001)


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def pids(name):
    """The pids the stand-ins wrote to the named file in the scratch folder."""
    with open(os.path.join(work, name)) as f:
        return [int(pid) for pid in f.read().split()]


# A stuck helper is given up on within seconds: the answer comes well within this bound.
stuck_bound = 45


def stuck_pass(name, env, label, path):
    """One pass to a stand-in that never lets go, in a session of its own; returns its checks.
    Each waits out the tool's stall, so they run side by side: the wait is had once."""
    told = Told()
    s = Session(exe, env=env)
    notice, took = s.send(path.encode(), timeout=stuck_bound)
    what = f"helper {name}, {label}"
    told.check(notice == COPY_FAILED, f"{what}: {notice} in {took:.2f} s")
    told.check(not s.zombies(), f"{what}: no zombie")
    code, err = s.close()
    told.check(code == 0 and err == b"", f"{what}: clean exit, stderr {err!r}")
    return told


pool = ThreadPoolExecutor(max_workers=8)
# Made before any runs: a stand-in rewritten while another copy of it starts fails to start.
envs = {name: helper_env(script) for name, script in helpers.items()}
files = (("small file", small), ("3 MB file", big))
stuck = [pool.submit(stuck_pass, name, envs[name], label, path)
         for name in ("hangs after reading", "hangs with a child") for label, path in files]

# Helpers judged by progress, on the real clipboard: each stand-in hands what it takes to the
# real xclip. One that pauses for seconds, or is slow to exit, is waited for, and the clipboard
# gets the whole text; one that never reads is given up on (after some seconds) and the
# clipboard keeps what it held.
def on_clipboard(rows):
    """Passes in turn, each in a session of its own, on an X server of their own; returns
    their checks."""
    told = Told()
    x = Xserver()
    held = None
    for name, env, path, want in rows:
        label = f"helper {name}, {os.path.basename(path)}"
        s = Session(exe, env={**env, "DISPLAY": x.display})
        notice, took = s.send(path.encode(), timeout=stuck_bound if want == COPY_FAILED else None)
        told.check(notice == want, f"{label}: {notice} in {took:.2f} s")
        held = snippet(path) if want == COPIED else held
        told.check(x.holds(held), f"{label}: the clipboard holds " +
                   ("its text" if want == COPIED else "what it held"))
        told.check(not s.zombies(), f"{label}: no zombie")
        s.close()
    x.stop()
    return told


xclip = shutil.which("xclip")
if xclip:
    other = os.path.join(work, "other.png")
    with open(other, "wb") as f:
        f.write(os.urandom(5000))
    works = helper_env(f"exec {xclip} -selection clipboard")
    never = helper_env(f"echo $$ >>'{work}/never'; exec sleep 1001")
    pauses = helper_env(
        f"{{ head -c 1048576; sleep 3; exec cat; }} | {xclip} -selection clipboard")
    slow = helper_env(f"{xclip} -selection clipboard; exec sleep 3")
    # Each helper that never reads after one that works, each on a clipboard of its own, so
    # that the waits for them overlap.
    stuck += [pool.submit(on_clipboard, rows) for rows in (
        (("works", works, other, COPIED), ("never reads", never, small, COPY_FAILED)),
        (("works", works, other, COPIED), ("never reads", never, big, COPY_FAILED)),
        (("pauses 3 s after its first MB", pauses, big, COPIED),
         ("slow to exit after its input", slow, small, COPIED)),
    )]

# Helpers that end, well or badly, one session each for both files.
for name, script in helpers.items():
    if "hangs" in name:
        continue
    s = Session(exe, env=envs[name])
    works = name.endswith("works")
    # A helper that ends well without reading the whole text is not believed.
    for label, path in files:
        notice, took = s.send(path.encode())
        want = COPIED if works else COPY_FAILED
        checks.check(notice == want, f"helper {name}, {label}: {notice} in {took:.2f} s")
        checks.check(not s.zombies(), f"helper {name}, {label}: no zombie")
        if works:
            with open(os.path.join(work, "got"), "rb") as f:
                checks.check(f.read() == snippet(path), f"helper {name}: it got the {label} snippet")
    code, err = s.close()
    # Why a helper failed, in its own words, goes to standard error (the first 16 KiB of them),
    # and only when it failed; nothing else does.
    said = {"exits 1": (reason + "\n").encode() * 2,
            "says 1 MB, then fails": (b"x" * 16384 + b"\n") * 2}.get(name, b"")
    checks.check(code == 0 and err == said, f"helper {name}: clean exit, stderr {err[:80]!r}")

# A path of 4,095 bytes through a pipe is a whole line (only a terminal may have cut one there).
deep = work
while len(deep) < 4095 - 201:
    deep = os.path.join(deep, "d" * 199)
    os.mkdir(deep)
long_path = os.path.join(deep, "p" * (4095 - len(deep) - 1))
shutil.copy(small, long_path)
checks.check(len(long_path.encode()) == 4095, "a path of 4,095 bytes is made")
s = Session(exe, env=envs["works"])
for end, label in ((b"", "LF"), (b"\r", "CR LF")):
    checks.check(s.send(long_path.encode() + end)[0] == COPIED,
                 f"4,095-byte path and {label} through a pipe: copied")
    with open(os.path.join(work, "got"), "rb") as f:
        checks.check(f.read() == snippet(long_path), f"4,095-byte path and {label}: its snippet")
s.close()

# At a terminal: the words of a helper that failed while the progress line showed come on a row
# of their own (the line erased first), their control bytes shown, never acted on (no retitled
# window, no cleared screen).
told = os.path.join(work, "said-told")
go = os.path.join(work, "said-go")
os.mkfifo(told)
os.mkfifo(go)
said = helper_env(f"head -c 1000 >/dev/null; echo $$ >'{told}'; read w <'{go}'; "
                  "printf 'xclip: \\033]0;pwned\\007\\033[2Jlost the display\\r\\n' >&2; "
                  "exit 1")
one_piece = os.path.join(work, "one-piece.png")
with open(one_piece, "wb") as f:
    f.write(os.urandom(600000))
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
tool = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=slave, stderr=slave, env=said)
os.close(slave)
screen = bytearray()


def screen_until(want, patience=60):
    return read_until(master, screen, want, patience)


screen_until(b"\xe7\xa1\xae\xe8\xae\xa4")  # the prompt's end
pipe = os.open(told, os.O_RDONLY | os.O_NONBLOCK)
tool.stdin.write(one_piece.encode() + b"\n")
tool.stdin.flush()
select.select([pipe], [], [], 60)
os.close(pipe)
checks.check(screen_until(b"/0.6 MB"), "terminal: the line shows while the helper reads")
with open(go, "w") as f:
    f.write("go\n")
checks.check(screen_until(COPY_FAILED.encode()), "terminal: the pass ends")
words = screen.find(b"xclip: ")
# After the line's last text, its erase (back to the row's start, the rows below cleared).
checks.check(words > 0 and b"\r\033[32M" in screen[screen.rfind(b" MB", 0, words):words],
             f"terminal: the line erased before the helper's words {screen[words - 30:words]!r}")
checks.check(b"xclip: ^[]0;pwned^G^[[2Jlost the display\r\n" in screen and
             b"\033]" not in screen and b"\033[2J" not in screen,
             "terminal: the helper's control bytes shown, not acted on")
tool.stdin.close()
tool.wait(60)
os.close(master)

# The X display goes away mid-session and comes back.
if shutil.which("xclip"):
    x = Xserver()
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env["DISPLAY"] = x.display
    s = Session(exe, env=env)
    notice = s.send(small.encode())[0]
    checks.check(notice == COPIED, f"display up: {notice}")
    x.stop()
    checks.check(s.send(small.encode())[0] == COPY_FAILED, "display gone: failure notice")
    x.start()
    checks.check(s.send(big.encode())[0] == COPIED, "display back: copied again")
    checks.check(x.holds(snippet(big)), "display back: clipboard holds the snippet")
    checks.check(not s.zombies(), "display faults: no zombie")
    s.close()
    x.stop()

# Files that can't be read whole. No clipboard at all here: reading is what is tested.
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
fifo = os.path.join(work, "fifo")
os.mkfifo(fifo)
gone = os.path.join(work, "gone.png")
shutil.copy(small, gone)
s = Session(exe, env=env)
checks.check(s.send(gone.encode())[0] == COPY_FAILED, "file there: read")
os.remove(gone)
checks.check(s.send(gone.encode())[0] == FAILED, "file removed between prompts: failure notice")
for label, path in (("pipe with no writer", fifo), ("device with no end", "/dev/zero"),
                    ("folder", work)):
    notice, took = s.send(path.encode())
    checks.check(notice == FAILED, f"{label}: failure notice in {took:.2f} s")
s.close()

# No permission: only an ordinary user can be refused, so root runs the tool as one. This is
# the only test of it: the platform's unit tests run as whoever runs the suite.
if os.geteuid() != 0 or shutil.which("runuser"):
    as_user = ()
    if os.geteuid() == 0:
        subprocess.run(["useradd", "--system", "--create-home", "mdtest"], capture_output=True)
        as_user = ("runuser", "-u", "mdtest", "--")
    locked = os.path.join(work, "locked.png")
    shutil.copy(small, locked)
    os.chmod(locked, 0o000)
    os.chmod(work, 0o755)
    copy = os.path.join(work, "mdimage")
    shutil.copy(exe, copy)
    os.chmod(copy, 0o755)
    s = Session(copy, env=env, argv_prefix=as_user)
    checks.check(s.send(locked.encode())[0] == FAILED, "no read permission: failure notice")
    os.chmod(locked, 0o644)
    checks.check(s.send(locked.encode())[0] == COPY_FAILED, "permission given: read")
    s.close()

# Odd input on standard input.
s = Session(exe, env=env)
for label, line in (("invalid UTF-8", b"\xff\xfe\xc3.png"), ("NUL in a line", small.encode() + b"\0x"),
                    ("binary garbage", bytes(range(1, 10)) + b"\x7f\x80")):
    checks.check(s.send(line)[0] == FAILED, f"{label}: failure notice")
s.write(small.encode() + b"\r")
drained(s.proc.stdin)
checks.check(s.send(b"")[0] == COPY_FAILED, "line end split across reads: one pass")
s.write(small.encode())  # closed mid-line: the part that came is the last line
s.proc.stdin.close()
checks.check(s.read_message() == COPY_FAILED, "input closed mid-line: last line converted")
s.proc.wait(120)
checks.check(s.proc.returncode == 0, "input closed mid-line: exit 0")

# A 1 MB line with no line end: 256 lines of 4096 bytes, each a failure, then the end.
run = subprocess.run([exe], input=b"y" * (1 << 20), capture_output=True, env=env, timeout=60)
notices = run.stdout.decode().split("\n")
checks.check(notices.count(FAILED) == 256 and run.returncode == 0, "1 MB line: 256 failure notices")
junk = os.urandom(200000)
run = subprocess.run([exe], input=junk, capture_output=True, env=env, timeout=60)
checks.check(run.returncode == 0 and not run.stderr, "200 KB of random bytes: clean run")

# The stuck helpers' checks, told once they are done (before
# a child is started with preexec_fn, which is not safe beside threads).
for done in stuck:
    done.result().tell(checks)
pool.shutdown()
if xclip:
    stuck_x = pids("never")
    checks.check(len(stuck_x) == 2 and not any(map(alive, stuck_x)),
                 "helpers that never read were ended")
# Pids, not a search for their command lines: tests running side by side run stand-ins too.
hung = pids("hung")
checks.check(len(hung) == 2 and not any(map(alive, hung)), "hung helpers were ended")
# A helper that has read its input may have left a copy to serve the clipboard: a helper late to
# exit is ended alone, and its child lives on.
children = pids("children")
checks.check(len(children) == 2 and all(alive(pid) for pid in children),
             "a late helper's child was left running")
for pid in filter(alive, children):
    os.kill(pid, signal.SIGKILL)

# Output closed from the start: the tool ends at once, quietly.
run = subprocess.run([exe], input=small.encode() + b"\n", stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, env=env, timeout=60, preexec_fn=lambda: os.close(1))
checks.check(run.returncode == 1 and not run.stderr, "closed output: exit 1, nothing on stderr")

shutil.rmtree(work, ignore_errors=True)
checks.finish()
