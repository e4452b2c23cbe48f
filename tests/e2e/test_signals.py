"""Signals the tool must live with. A parent may hand down SIGCHLD ignored through exec: the
kernel then reaps the clipboard helper by itself, and the tool must still see that the helper
took the text. Ctrl+C (or any ending signal) during a pass must end the helper being fed
first, as a failed pass does: left alone, it would see the end of its input and take a cut
text. Once the helper has its whole input, the text belongs to the clipboard: a signal then
ends the tool alone. Signals the parent left ignored stay ignored."""
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from session import (COPIED, COPY_FAILED, FAILED, Checks, FedHelper, Session, Told, Xserver,
                     scratch, snippet, told_by)

exe = os.path.realpath(sys.argv[1])
if not shutil.which("xclip"):
    print("xclip not installed: skipped")
    raise SystemExit(77)
work = scratch()
checks = Checks()
images = [os.path.join(work, f"image{n}.png") for n in (1, 2)]
for image in images:
    with open(image, "wb") as f:
        f.write(os.urandom(300000))

x = Xserver()
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env["DISPLAY"] = x.display


def ignored(pid):
    """The set of signals the process ignores, from /proc."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(row.split()[1], 16) for row in f if row.startswith("SigIgn:"))
    return {n for n in range(1, 65) if mask >> (n - 1) & 1}


# Python's restore_signals puts back only SIGPIPE and SIGXFSZ: SIGCHLD stays ignored in the tool.
# The tool resets it at once, so see it in a stand-in started the same way.
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
probe = subprocess.Popen(["sleep", "10"])
checks.check(signal.SIGCHLD in ignored(probe.pid), "a child is started with SIGCHLD ignored")
probe.kill()
s = Session(exe, env=env)
for image in images:
    name = os.path.basename(image)
    notice = s.send(image.encode())[0]
    checks.check(notice == COPIED, f"{name}: {notice}")
    checks.check(x.holds(snippet(image)), f"{name}: the clipboard holds its text")
code, err = s.close()
checks.check(code == 0 and not err, "clean exit")
x.stop()
signal.signal(signal.SIGCHLD, signal.SIG_DFL)


def stand_in(name, script, case=""):
    """Installs the script as the helper `name`, alone on a PATH of its own (one for each case
    that runs beside others); returns that PATH."""
    where = os.path.join(work, "bin-" + name + case)
    os.makedirs(where, exist_ok=True)
    with open(os.path.join(where, name), "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(os.path.join(where, name), 0o755)
    return where + ":/usr/bin:/bin"


def pipe_for(case):
    """A pipe of the case's own for its stand-in to tell through."""
    path = os.path.join(work, "told-" + case.replace(" ", "-"))
    os.mkfifo(path)
    return path


# The commit point. The stand-in hands its input to the real xclip, whose copy that serves the
# clipboard stays in the stand-in's group; it says so, then is slow to exit. Neither a SIGTERM
# then nor the tool giving up on the late exit may end that copy. Each case on an X server of
# its own: the late exit waits out the tool's stall, beside the rest.
def commit_point(case, image):
    out = Told()
    real = shutil.which("xclip")
    x = Xserver()
    told = pipe_for(case)
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env.update(DISPLAY=x.display, PATH=stand_in(
        "xclip", f"{real} -selection clipboard\necho $$ >'{told}'\nexec sleep 1001\n", case))
    s = Session(exe, env=env)
    pid = int((told_by(s, image.encode(), told) or ["0"])[0])
    out.check(pid > 0, f"{case}: the helper has its whole input")
    if case == "SIGTERM":
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(60)
        out.check(s.proc.returncode == -signal.SIGTERM, f"{case}: the tool ends of it")
        if pid > 0:
            os.kill(pid, signal.SIGKILL)
    else:
        out.check(s.read_message(timeout=45) == COPY_FAILED, f"{case}: failure notice")
        out.check(s.close()[0] == 0, f"{case}: clean exit")
    out.check(x.holds(snippet(image)), f"{case}: the clipboard keeps the text")
    x.stop()
    return out


# wl-copy stand-ins that spill the way wl-copy 2.1 does: it makes wl-copy-buffer-XXXXXX under
# /tmp (whatever TMPDIR says), then a child copies its input into "stdin" there. Whether it is
# ended mid-pass by SIGTERM (before its file exists, or while it fills it) or is killed for being
# late to exit once it has the whole text, its folder and file (a part of the picture, or all of
# it) go with it.
def spill(name, image, end):
    out = Told()
    told = pipe_for(name)
    made = "d=$(mktemp -d /tmp/wl-copy-buffer-XXXXXX)\n"
    if "TMPDIR" in name:
        made = 'd=$(mktemp -d "$TMPDIR/wl-copy-buffer-XXXXXX")\n'
    script = {
        "ended before its file exists": made + f"echo $$ \"$d\" >'{told}'\nexec sleep 1001\n",
        "ended while it fills its file":
            made + f'tee "$d/stdin" | {{ head -c 1000 >/dev/null; echo $$ "$d" >\'{told}\'; '
            "exec cat >/dev/null; }\n",
        "late to exit with its file full":
            made + f"cat >\"$d/stdin\"\necho $$ \"$d\" >'{told}'\nexec sleep 1001\n",
    }[name.replace(" in TMPDIR", "")]
    env = wl_env(script, name)
    if "TMPDIR" in name:
        env["TMPDIR"] = os.path.join(work, "tmpdir")
        os.makedirs(env["TMPDIR"], exist_ok=True)
    s = Session(exe, env=env)
    said = told_by(s, image.encode(), told)
    out.check(len(said) == 2, f"wl-copy {name}: it has started")
    if end == "SIGTERM":
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(60)
        out.check(s.proc.returncode == -signal.SIGTERM, f"wl-copy {name}: the tool dies of it")
    else:
        notice = s.read_message(timeout=45)  # given up on after seconds: well within this bound
        out.check(notice == COPY_FAILED, f"wl-copy {name}: {notice}")
        out.check(s.close()[0] == 0, f"wl-copy {name}: clean exit")
    # A folder never seen held by the helper is known as its own only while no other wl-copy
    # runs (another test's, beside this one, may be about to fill a folder of its own).
    others = running_wl_copies()
    if len(said) == 2 and (not others or "before its file" not in name):
        out.check(not os.path.exists(said[1]), f"wl-copy {name}: its folder is gone")
        try:
            os.killpg(int(said[0]), signal.SIGKILL)  # should the tool have left it running
        except ProcessLookupError:
            pass
        shutil.rmtree(said[1], ignore_errors=True)
    return out


def wl_env(script, case):
    """The environment of a pass to a wl-copy stand-in running script."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(WAYLAND_DISPLAY="wayland-mdimage-test", PATH=stand_in("wl-copy", script, case))
    return env


def running_wl_copies():
    """The pids of processes named wl-copy now running."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                name, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        if name.split("(", 1)[1] == "wl-copy" and rest.split()[0] not in "ZX":
            found.append(int(pid))
    return found


# Another program's wl-copy, started during a pass and waiting for its own input, with its
# folder and its "stdin" (empty, or holding a word) made since the pass began: an abort of the
# pass removes the tool's own spill, known by its helper's open files, and leaves the other's.
def other_copy(case, words):
    out = Told()
    told = pipe_for("mine " + case)
    mine = ("d=$(mktemp -d /tmp/wl-copy-buffer-XXXXXX)\n"
            f'tee "$d/stdin" | {{ head -c 1000 >/dev/null; echo $$ "$d" >\'{told}\'; '
            "exec cat >/dev/null; }\n")
    s = Session(exe, env=wl_env(mine, "mine " + case))
    said = told_by(s, big.encode(), told)
    out.check(len(said) == 2, f"{case}: the tool's wl-copy has started")
    theirs_told = pipe_for("theirs " + case)
    theirs = os.path.join(stand_in("wl-copy", "d=$(mktemp -d /tmp/wl-copy-buffer-XXXXXX)\n"
                                   f"{{ echo \"$d\" >'{theirs_told}'; cat; }} >\"$d/stdin\"\n",
                                   "theirs " + case).split(":")[0], "wl-copy")
    pipe = os.open(theirs_told, os.O_RDONLY | os.O_NONBLOCK)
    other = subprocess.Popen([theirs], stdin=subprocess.PIPE)
    other.stdin.write(words)
    other.stdin.flush()
    select.select([pipe], [], [], 60)
    folder = os.read(pipe, 4096).decode().strip()
    os.close(pipe)
    s.proc.send_signal(signal.SIGTERM)
    s.proc.wait(60)
    out.check(s.proc.returncode == -signal.SIGTERM, f"{case}: the tool dies of it")
    if len(said) == 2:
        out.check(not os.path.exists(said[1]), f"{case}: the tool's own folder is gone")
    theirs_file = os.path.join(folder, "stdin")
    out.check(os.path.exists(theirs_file) and open(theirs_file, "rb").read() == words,
              f"{case}: the other program's file is left as it was")
    other.stdin.close()
    other.wait(60)
    shutil.rmtree(folder, ignore_errors=True)
    return out


# A wl-copy killed alone mid-pass (by another hand) leaves its child copying the text into its
# file; once the pass ends, the tool waits for that child before removing the file. The child
# here lingers once its input has ended, until the test tells it to go.
def killed_alone():
    out = Told()
    told = pipe_for("killed alone")
    done = pipe_for("killed alone, input over")
    go = os.path.join(work, "go-killed-alone")
    os.mkfifo(go)
    # Its input through fd 3: a shell starts a background list on /dev/null.
    script = ("d=$(mktemp -d /tmp/wl-copy-buffer-XXXXXX)\nexec 3<&0\n"
              f"{{ exec 4<>'{go}'; head -c 1000; echo $$ \"$d\" >'{told}'; read w <&4; cat; "
              f"echo over >'{done}'; read w <&4; }} <&3 >\"$d/stdin\" &\nexec 3<&-\nwait\n")
    s = Session(exe, env=wl_env(script, "killed alone"))
    said = told_by(s, middling.encode(), told)
    out.check(len(said) == 2, "wl-copy killed alone: it has started")
    if len(said) == 2:
        os.kill(int(said[0]), signal.SIGKILL)
    over = os.open(done, os.O_RDONLY | os.O_NONBLOCK)
    try:
        word = os.open(go, os.O_WRONLY | os.O_NONBLOCK)  # its child reads on
        os.write(word, b"go\n")
        select.select([over], [], [], 60)  # its input is over
        # Let go once the tool waits for the group (it naps between looks), or has answered.
        out_fd = s.proc.stdout.fileno()
        deadline = time.monotonic() + 60  # a bound that only catches a hang
        while time.monotonic() < deadline and not select.select([out_fd], [], [], 0.01)[0]:
            with open(f"/proc/{s.proc.pid}/wchan") as f:
                if "nanosleep" in f.read():
                    break
        os.write(word, b"go\n")
        os.close(word)
    except OSError:
        out.check(False, "wl-copy killed alone: its child waits for the word")
    os.close(over)
    out.check(s.read_message() == COPY_FAILED, "wl-copy killed alone: failure notice")
    out.check(s.close()[0] == 0, "wl-copy killed alone: clean exit")
    if len(said) == 2:
        out.check(not os.path.exists(said[1]), "wl-copy killed alone: its folder is gone")
        shutil.rmtree(said[1], ignore_errors=True)
    return out


# The cases that wait out the tool's stall for a helper late to exit start now, side by side
# with the rest (none of which leaves a signal ignored while they start their processes).
pool = ThreadPoolExecutor(max_workers=2)
late = [pool.submit(commit_point, "late exit", images[1]),
        pool.submit(spill, "late to exit with its file full", images[0], "late")]

# Every signal that would end the tool, while a big file streams to a stand-in helper. The
# stand-in tells its pid through a pipe once it has started reading and, should its input ever
# end, leaves a mark that it took the text. The tool must end the helper first, then die of the
# signal itself (SIGQUIT as ever: no core here, where the limit is 0). The held ones: every
# signal whose default action ends a process, real-time ones too, less those that can't be
# caught, SIGPIPE (ignored) and the faults'. The faults' (sent, as a watchdog or `timeout -s`
# sends them; the sanitizers' own handlers put aside) end the helper, then the tool dies of them.
resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
big = os.path.join(work, "big.png")
with open(big, "wb") as f:
    f.truncate(2 << 30)  # sparse: costs no disk, and takes seconds to stream
not_ending = {signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, signal.SIGCONT, signal.SIGTSTP,
              signal.SIGTTIN, signal.SIGTTOU, signal.SIGURG, signal.SIGWINCH, signal.SIGPIPE}
faults = {signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGABRT,
          signal.SIGSYS, signal.SIGTRAP}
held = sorted(set(signal.valid_signals()) - not_ending - faults)
checks.check(set(range(signal.SIGRTMIN, signal.SIGRTMAX + 1)) <= set(held),
             "the held signals include the real-time ones")
no_sanitizer_faults = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:" \
                      "handle_sigill=0:handle_sigtrap=0"


def caught(pid):
    """The set of signals the process has a handler for, from /proc."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(row.split()[1], 16) for row in f if row.startswith("SigCgt:"))
    return {n for n in range(1, 65) if mask >> (n - 1) & 1}


def ending_case(sig, exe=exe, fault=None):
    """One pass to a fed stand-in of its own, ended by the signal (sent, or the tool's own fault
    of that kind); returns its checks."""
    out = Told()
    name = (f"SIGRTMIN+{sig - signal.SIGRTMIN}" if sig >= signal.SIGRTMIN else
            signal.Signals(sig).name) + (f" ({fault} in the tool)" if fault else "")
    fed = FedHelper(work, f"fed{int(sig)}{fault or ''}")
    env = dict(fed.env, **{name: os.environ.get(name, "") + ":" + no_sanitizer_faults
                           for name in ("ASAN_OPTIONS", "TSAN_OPTIONS")})
    if fault:
        env["MDIMAGE_FAULT"] = fault
    s = Session(exe, env=env, cwd=work)
    pid = fed.feed(s, small_big if fault else big, patience=60)
    out.check(pid > 0, f"{name}: the helper is being fed")
    if not fault:
        out.check(sig in caught(s.proc.pid), f"{name}: the tool catches it mid-pass")
        s.proc.send_signal(sig)
    s.proc.wait(120)
    out.check(s.proc.returncode == -sig, f"{name}: the tool dies of it ({s.proc.returncode})")
    out.check(pid > 0 and fed.ended(pid), f"{name}: the helper was ended")
    out.check(not fed.took(), f"{name}: the helper took nothing")
    return out


# The tool's own faults, half way through a pass, in a build that makes them when told.
small_big = os.path.join(work, "fault.png")
with open(small_big, "wb") as f:
    f.truncate(64 << 20)
faulty = os.path.join(os.path.dirname(exe), "tests", "mdimage_fault")
cases = [(sig, exe, None) for sig in held + sorted(faults)]
if os.path.exists(faulty):
    cases += [(signal.SIGSEGV, faulty, "segv"), (signal.SIGABRT, faulty, "abort"),
              (signal.SIGABRT, faulty, "terminate")]
else:
    print(f"{faulty} not built: the tool's own faults not tried")
with ThreadPoolExecutor(max_workers=4) as table:
    for done in [table.submit(ending_case, *case) for case in cases]:
        done.result().tell(checks)


# The rest of the commit point and of the spills, then the cases started above.
commit_point("SIGTERM", images[0]).tell(checks)
for name in ("ended before its file exists", "ended while it fills its file",
             "ended while it fills its file in TMPDIR"):
    spill(name, big, "SIGTERM").tell(checks)
for case, words in (("another wl-copy, its file empty", b""),
                    ("another wl-copy, its file begun", b"other\n")):
    other_copy(case, words).tell(checks)
middling = os.path.join(work, "middling.png")
with open(middling, "wb") as f:
    f.truncate(16 << 20)
killed_alone().tell(checks)
for done in late:
    done.result().tell(checks)
pool.shutdown()

# SIGHUP left ignored by the parent stays ignored, mid-pass too: the stand-in waits for a word
# from the test, so the pass is surely under way when SIGHUP comes. Then at the prompt, after a
# pass, SIGTERM ends the tool at once, as it would any program.
told = pipe_for("SIGHUP ignored")
go = os.path.join(work, "go")
os.mkfifo(go)
pauses = f"head -c 1000 >/dev/null\necho $$ >'{told}'\nread word <'{go}'\nexec cat >/dev/null\n"
env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
env.update(DISPLAY=":4242", PATH=stand_in("xclip", pauses))
with open(big, "r+b") as f:
    f.truncate(100 << 20)
signal.signal(signal.SIGHUP, signal.SIG_IGN)
s = Session(exe, env=env)
signal.signal(signal.SIGHUP, signal.SIG_DFL)
checks.check(told_by(s, big.encode(), told) != [], "SIGHUP: the helper is being fed")
s.proc.send_signal(signal.SIGHUP)
with open(go, "w") as f:
    f.write("go\n")
checks.check(s.read_message() == COPIED, "SIGHUP ignored: the pass goes on")
s.expect_prompt()
s.proc.send_signal(signal.SIGTERM)
s.proc.wait(60)
checks.check(s.proc.returncode == -signal.SIGTERM, "SIGTERM at the prompt: the tool ends of it")
shutil.rmtree(work)
checks.finish()
