"""Whatever ends the tool, the clipboard holds what it held or the whole text, never a part of
it, and nothing is left in the temporary folder: SIGKILL at random moments of passes, with the
real xclip and the real wl-copy. A signal that ends the tool at a terminal while its line shows
puts the echo back and takes the line off the screen first. A parent may hand down SIGCHLD
ignored through exec (the kernel would then reap the helper by itself), or SIGHUP ignored: the
tool still sees how the helper ended, and stays deaf to what its parent made it deaf to."""
import atexit
import fcntl
import glob
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

from session import COPIED, Checks, Session, Xserver, read_until, scratch, snippet

exe = os.path.realpath(sys.argv[1])
if not shutil.which("xclip"):
    print("xclip not installed: skipped")
    raise SystemExit(77)
work = scratch()
checks = Checks()
image = os.path.join(work, "image.png")
with open(image, "wb") as f:
    f.write(os.urandom(20 << 20))  # a pass of a tenth of a second or so: room for moments in it
whole = snippet(image)
kills = 12


# Marks the processes of this test's tools and their helpers, apart from other tests' beside it.
mark = f"MDIMAGE_TEST_MARK={work}".encode()


def processes(*entries, name=None, input_prefix=None):
    """The processes whose environment holds every entry given, named `name` and with standard
    input a file whose name starts with `input_prefix`, where those are given."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if input_prefix and not os.readlink(f"/proc/{pid}/fd/0").startswith(input_prefix):
                continue
            with open(f"/proc/{pid}/comm", "rb") as f:
                if name and f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue  # gone, or not ours to look at
        if all(entry in env for entry in entries):
            found.append(int(pid))
    return found


def memfd_holders(session):
    """This test's processes with a tool's text as their standard input, on the clipboard of
    the session named (an entry of their environment)."""
    return processes(mark, session, input_prefix="/memfd:mdimage")


def settled(read, before, session, patience=60.0):
    """Waits until the clipboard holds the whole text, or holds `before` with no helper left
    that could still change it; returns what it holds then (anything else at once: a cut text).
    The bound only catches a helper that never ends."""
    deadline = time.monotonic() + patience
    while True:
        held = read()
        if held == whole or held != before:
            return held
        if not memfd_holders(session) or time.monotonic() > deadline:
            return read()
        select.select([], [], [], 0.02)


# The temporary folder of this test's tools and helpers: its own, so that what other programs
# make in /tmp meanwhile is not taken for theirs. Sticky and open to all, as /tmp is, for the
# ordinary user of the Wayland half.
temporary = os.path.join(work, "tmp")
os.mkdir(temporary)
os.chmod(temporary, 0o1777)


def temporary_names():
    """What the tool or a helper of this test left in its temporary folder."""
    return os.listdir(temporary)


def killed_at_random(label, env, read, write, session, as_user=()):
    """Passes of the image, each SIGKILLed after a random wait up to a little more than a whole
    pass takes; the clipboard set to a word of the test's own before each."""
    s = Session(exe, env=env, argv_prefix=as_user)
    start = time.monotonic()
    notice = s.send(image.encode())[0]
    took = time.monotonic() - start
    s.close()
    checks.check(notice == COPIED and read() == whole, f"{label}: a pass copies ({took:.2f} s)")
    seen = {"as it was": 0, "whole": 0}
    for n in range(kills):
        before = f"before {n} {work}".encode()
        write(before)
        s = Session(exe, env=env, argv_prefix=as_user)
        s.write(image.encode() + b"\n")
        select.select([], [], [], random.uniform(0, took * 1.2))
        s.proc.kill()
        s.proc.wait()
        held = settled(read, before, session.encode())
        ok = held in (before, whole)
        if ok:
            seen["as it was" if held == before else "whole"] += 1
        checks.check(ok, f"{label}: killed {n + 1}: the clipboard holds "
                     + ("what it held" if held == before else "the whole text" if ok else
                        f"{len(held)} bytes of {len(whole)}"))
    print(f"{label}: {seen}", flush=True)


def reads_all_first(label, argv, env, as_user=()):
    """Checks that the helper has read the whole of its input by the time its first process
    ends (the tool lets the text's memory go then): the offset of the file it was given, which
    it shares with the test."""
    text = os.path.join(work, "text.md")
    with open(text, "wb") as f:
        f.write(whole)
    os.chmod(text, 0o644)
    with open(text, "rb") as f:
        subprocess.run([*as_user, *argv], stdin=f, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        at = os.lseek(f.fileno(), 0, os.SEEK_CUR)
    checks.check(at == len(whole), f"{label}: all of its input read as its first process ends "
                 f"({at} of {len(whole)} bytes)")


# The real X clipboard.
x = Xserver()
x_env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
x_env.update(DISPLAY=x.display, MDIMAGE_TEST_MARK=work, TMPDIR=temporary)


def x_write(text):
    subprocess.run(["xclip", "-selection", "clipboard"], input=text, env=x_env, check=True,
                   timeout=60)
    checks.check(x.holds(text), f"the test's word is on the clipboard: {text!r}")


reads_all_first("xclip", ["xclip", "-selection", "clipboard"], x_env)
if shutil.which("xsel"):
    reads_all_first("xsel", ["xsel", "--clipboard", "--input"], x_env)
killed_at_random("xclip", x_env, x.clipboard, x_write, f"DISPLAY={x.display}")
checks.check(temporary_names() == [],
             f"xclip: nothing left in the temporary folder {temporary_names()}")


# The real Wayland clipboard: sway (headless, as an ordinary user: it refuses root) and wl-copy.
class Sway:
    def __init__(self):
        self.as_user = []
        if os.geteuid() == 0:
            subprocess.run(["useradd", "--system", "--create-home", "mdtest"], capture_output=True)
            self.as_user = ["runuser", "-u", "mdtest", "--"]
        self.runtime = os.path.join(work, "runtime")
        os.mkdir(self.runtime, 0o700)
        if os.geteuid() == 0:
            shutil.chown(self.runtime, "mdtest")
        up = os.path.join(work, "sway.up")
        os.mkfifo(up, 0o622)
        os.chmod(up, 0o622)
        config = os.path.join(work, "sway.config")
        with open(config, "w") as f:
            f.write(f"exec echo up >{up}\n")
        os.chmod(config, 0o644)
        reader = os.open(up, os.O_RDONLY | os.O_NONBLOCK)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.proc = subprocess.Popen(self.as_user + ["sway", "-c", config], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ready = select.select([reader], [], [], 120)[0]  # a bound that only catches a hang
        os.close(reader)
        if not ready:
            raise SystemExit("sway did not start")
        self.env = {**env, "WAYLAND_DISPLAY": "wayland-1"}
        for k in ("WLR_BACKENDS", "WLR_LIBINPUT_NO_DEVICES", "WLR_RENDERER"):
            del self.env[k]

    def run(self, argv, **kw):
        return subprocess.run(self.as_user + ["env", f"XDG_RUNTIME_DIR={self.runtime}",
                                              "WAYLAND_DISPLAY=wayland-1", *argv],
                              timeout=60, **kw)

    def read(self):
        return self.run(["wl-paste", "--no-newline"], capture_output=True).stdout

    def write(self, text):
        # Its copy that serves the clipboard stays: nothing of ours may be held open by it.
        self.run(["wl-copy"], input=text, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        # The copy that serves the clipboard leaves with its folder once it is cleared: waited
        # for before the compositor goes (its end would kill it before it cleans up).
        self.run(["wl-copy", "--clear"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for pid in processes(f"XDG_RUNTIME_DIR={self.runtime}".encode(), name=b"wl-copy"):
            try:
                ended = os.pidfd_open(pid)
            except ProcessLookupError:
                continue
            select.select([ended], [], [], 60)  # readable once it has ended
            os.close(ended)
        for sock in glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")):
            try:
                os.kill(int(sock.rsplit(".", 2)[1]), signal.SIGTERM)
            except (ValueError, ProcessLookupError):
                pass
        self.proc.wait(60)


def spills_of_ours():
    """wl-copy's folders in /tmp that hold any of this test's text."""
    found = []
    for folder in glob.glob("/tmp/wl-copy-buffer-*"):
        try:
            with open(os.path.join(folder, "stdin"), "rb") as f:
                head = f.read(64)
        except OSError:
            continue
        if head and (whole.startswith(head) or work.encode() in head):
            found.append(folder)
    return found


if shutil.which("sway") and shutil.which("wl-copy") and (os.geteuid() != 0 or (
        shutil.which("runuser") and shutil.which("setpriv"))):
    os.chmod(work, 0o755)
    os.chmod(image, 0o644)
    copy = os.path.join(work, "mdimage")
    shutil.copy(exe, copy)
    os.chmod(copy, 0o755)
    wl = Sway()
    atexit.register(wl.stop)
    wl_env = {**wl.env, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "MDIMAGE_TEST_MARK": work,
              "TMPDIR": temporary}
    # setpriv becomes the tool (runuser would stay its parent, and take the SIGKILL instead).
    user = ("setpriv", "--reuid=mdtest", "--regid=mdtest", "--init-groups", "--") if wl.as_user \
        else ()
    reads_all_first("wl-copy", ["wl-copy"], wl_env, as_user=user)
    exe_was, exe = exe, copy
    killed_at_random("wl-copy", wl_env, wl.read, wl.write, f"XDG_RUNTIME_DIR={wl.runtime}",
                     as_user=user)
    exe = exe_was
    wl.stop()
    atexit.unregister(wl.stop)
    checks.check(not spills_of_ours(), f"wl-copy: none of its folders left {spills_of_ours()}")
    checks.check(temporary_names() == [],
                 f"wl-copy: nothing left in the temporary folder {temporary_names()}")
else:
    print("sway, wl-copy or runuser missing: the Wayland half skipped")


# At a terminal: a stand-in helper that tells the test once it runs and reads its input only when
# told, so the pass lasts until the test sends a signal, with the line on the screen.
told = os.path.join(work, "told")
go = os.path.join(work, "go")
os.mkfifo(told)
os.mkfifo(go)
got = os.path.join(work, "got")
folder = os.path.join(work, "bin")
os.mkdir(folder)
with open(os.path.join(folder, "xclip"), "w") as f:
    f.write(f"#!/bin/sh\necho $$ >'{told}'\nread w <'{go}'\ncat >'{got}'\n")
os.chmod(os.path.join(folder, "xclip"), 0o755)
small = os.path.join(work, "small.png")
with open(small, "wb") as f:
    f.write(os.urandom(300000))
stand_env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
stand_env.update(PATH=folder + ":/usr/bin:/bin", DISPLAY=":4242")


def at_terminal(sig, ignore=False):
    """One pass at a pseudo-terminal, ended by sig while its line shows; returns the screen's
    bytes, the tool's exit status, and the terminal's mode as the tool left it."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    restore = signal.signal(sig, signal.SIG_IGN) if ignore else None
    tool = subprocess.Popen([exe], stdin=slave, stdout=slave, stderr=slave, env=stand_env,
                            start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    if ignore:
        signal.signal(sig, restore)
    screen = bytearray()

    def until(want, patience=60):
        return read_until(master, screen, want, patience)

    until("确认".encode())
    pipe = os.open(told, os.O_RDONLY | os.O_NONBLOCK)
    os.write(master, small.encode() + b"\n")
    helper = select.select([pipe], [], [], 60)[0] and os.read(pipe, 64)
    os.close(pipe)
    shown = until(b" MB\033[?7h\r")
    tool.send_signal(sig)
    ended = os.pidfd_open(int(helper)) if helper else None
    with open(go, "w") as f:
        f.write("go\n")
    if ended is not None:
        select.select([ended], [], [], 60)  # readable once the helper has ended
        os.close(ended)
    if ignore:
        shown = shown and until(COPIED.encode())
        tool.send_signal(signal.SIGTERM)
    tool.wait(60)
    mode = termios.tcgetattr(slave)
    os.set_blocking(master, False)  # all it wrote is in the terminal's buffer by now
    try:
        while piece := os.read(master, 65536):
            screen += piece
    except BlockingIOError:
        pass
    os.close(slave)
    os.close(master)
    return bool(helper) and shown, screen, tool.returncode, mode


for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    name = sig.name
    if os.path.exists(got):
        os.remove(got)
    shown, screen, code, mode = at_terminal(sig)
    checks.check(shown, f"{name}: the line shows while the helper waits")
    checks.check(code == -sig, f"{name}: the tool dies of it ({code})")
    checks.check(mode[3] & termios.ECHO, f"{name}: the echo is back")
    last = screen.rfind(b" MB\033[?7h\r")
    checks.check(last > 0 and b"\r\033[32M" in screen[last:],
                 f"{name}: the line is erased {screen[last - 40:]!r}")
    with open(got, "rb") as f:
        checks.check(f.read() == snippet(small), f"{name}: the helper has the whole text")

# SIGHUP left ignored by the parent stays ignored mid-pass: the pass goes on to its notice.
shown, screen, code, mode = at_terminal(signal.SIGHUP, ignore=True)
checks.check(shown, "SIGHUP ignored: the pass goes on to its notice")
checks.check(code == -signal.SIGTERM, f"SIGHUP ignored: SIGTERM at the prompt ends it ({code})")
checks.check(mode[3] & termios.ECHO, "SIGHUP ignored: the echo is back")

# Python's restore_signals puts back only SIGPIPE and SIGXFSZ: SIGCHLD stays ignored in the tool,
# which puts it back to its default at once and so sees how its helper ended.
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
s = Session(exe, env=x_env)
notice = s.send(small.encode())[0]
checks.check(notice == COPIED and x.holds(snippet(small)), f"SIGCHLD ignored: {notice}")
s.close()
signal.signal(signal.SIGCHLD, signal.SIG_DFL)
x.stop()

shutil.rmtree(work, ignore_errors=True)
checks.finish()
