"""Drives one running mdimage through its standard input and output, pass by pass, and looks
at the process from outside (/proc): memory, open descriptors, children."""
import atexit
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import xstop

BANNER = ("————————  说明  ————————\n"
          "本程序用于将图片转换为可以直接插入到markdown文档中的base64代码，并复制到剪贴板\n"
          "不建议转换过大的图片（超过300KB），否则可能导致编辑器卡顿\n"
          "————————————————————")
PROMPT = "请将待处理的图片拖拽到此处并回车确认"
FAILED = "文件打开失败"
COPIED = "已复制到剪贴板"
COPY_FAILED = "复制到剪贴板失败"
XSELECTION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xselection.py")


class Session:
    def __init__(self, exe, env=None, cwd=None, argv_prefix=(), patience=120.0,
                 stderr=subprocess.PIPE):
        # Seconds to wait for any one line of output: a bound that only catches a hang, far
        # above what a pass takes on a busy machine.
        self.patience = patience
        self.proc = subprocess.Popen([*argv_prefix, exe], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=stderr,
                                     env=env, cwd=cwd)
        self.pending = b""
        head = "\n".join(str(self.read_message()) for _ in range(4))
        assert head == BANNER, f"banner: {head!r}"
        self.expect_prompt()

    def read_message(self, timeout=None):
        """Returns the next line of output (without its line feed), or None on timeout/EOF."""
        deadline = time.monotonic() + (timeout or self.patience)
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("utf-8")

    def expect_prompt(self, timeout=None):
        got = self.read_message(timeout)
        assert got == PROMPT, f"expected the prompt, got {got!r}"

    def write(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, line, timeout=None):
        """Sends one line; returns (notice, seconds) and checks that the next prompt follows."""
        start = time.monotonic()
        self.write(line + b"\n")
        notice = self.read_message(timeout)
        took = time.monotonic() - start
        self.expect_prompt(timeout)
        return notice, took

    def rss_kb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for row in f:
                if row.startswith("VmRSS:"):
                    return int(row.split()[1])
        return 0

    def fds(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def zombies(self):
        """Children of the tool that have ended but were never reaped."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] == "Z" and int(fields[1]) == self.proc.pid:
                found.append(int(pid))
        return found

    def close(self, timeout=60.0):
        """Ends input; returns the exit status and whatever went to stderr."""
        self.proc.stdin.close()
        self.proc.wait(timeout)
        return self.proc.returncode, self.proc.stderr.read() if self.proc.stderr else b""


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what):
        print(("ok: " if ok else "FAIL: ") + what, flush=True)
        self.failures += 0 if ok else 1

    def finish(self):
        if self.failures:
            print(f"{self.failures} check(s) failed")
            raise SystemExit(1)
        print("all checks passed")


class Told:
    """Checks made away from the main thread (a case that waits out a stall, side by side with
    others), kept to be told in order once the case is done."""

    def __init__(self):
        self.said = []

    def check(self, ok, what):
        self.said.append((ok, what))

    def tell(self, checks):
        for ok, what in self.said:
            checks.check(ok, what)


def read_until(fd, got, want, patience=60):
    """Reads a terminal's master end into `got` (a bytearray) until `want` shows in it; returns
    whether it did (the bound only catches a hang)."""
    while want not in got:
        if not select.select([fd], [], [], patience)[0]:
            return False
        try:
            got += os.read(fd, 65536)
        except OSError:
            return False
    return True


def snippet(path):
    import base64
    with open(path, "rb") as f:
        return b"![](data:image;base64," + base64.b64encode(f.read()) + b")"


class Xserver:
    """A private Xvfb; can be stopped and started again on the same display. Beside it runs
    a watcher of its clipboard, so a test can wait for the clipboard's next owner instead of
    guessing when the helper's background copy takes it."""

    def __init__(self):
        if not shutil.which("Xvfb"):
            print("Xvfb not installed: skipped")
            raise SystemExit(77)
        self.proc = self.watcher = None
        self.number, self.name = self.reserve()
        self.display = f":{self.number}"
        # A test that ends early (a failed check that exits, an exception) stops it too: a
        # server left running keeps its socket and lock file in /tmp.
        atexit.register(self.stop)
        self.start()

    @staticmethod
    def reserve():
        """Returns a free display number, and the socket that keeps it this test's until the
        test ends, while its server is down too: the number's abstract socket name, bound but
        never listened on. Servers that pick a number themselves (-displayfd) pass it by;
        clients refused there go on to the server's socket file."""
        for number in range(1000):
            name = socket.socket(socket.AF_UNIX)
            try:
                name.bind(f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                name.close()
                continue
            if not os.path.exists(f"/tmp/.X{number}-lock"):
                return number, name
            name.close()
        raise SystemExit("no free X display")

    def start(self):
        # The server says when it takes connections; the number comes in pieces, and closing
        # early would kill it on SIGPIPE.
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", self.display, "-displayfd", str(w), "-nolisten",
                                      "tcp", "-nolisten", "local"],
                                     pass_fds=[w], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        got = b""
        while not got.endswith(b"\n"):
            piece = os.read(r, 64)
            if not piece:
                raise SystemExit("Xvfb did not start")
            got += piece
        os.close(r)
        self.watcher = subprocess.Popen([sys.executable, XSELECTION, "watch"],
                                        stdout=subprocess.PIPE,
                                        env={**os.environ, "DISPLAY": self.display})
        if self.watcher.stdout.readline() != b"ready\n":
            raise SystemExit("xselection.py did not start")

    def stop(self):
        """Ends the server and its watcher, if running."""
        if self.watcher is not None and self.watcher.returncode is None:
            self.watcher.terminate()
            self.watcher.wait()
        if self.proc is not None and self.proc.returncode is None:
            xstop.stop(self.proc.pid, self.number)  # a SIGTERM alone may leave it asleep
            self.proc.wait()
        if self.watcher is not None:
            self.watcher.stdout.close()

    def clipboard(self):
        return subprocess.run([sys.executable, XSELECTION, "read"], capture_output=True,
                              env={**os.environ, "DISPLAY": self.display}, timeout=60).stdout

    def holds(self, want, patience=60.0):
        """Whether the clipboard holds want; while it does not, waits for its next owner and
        reads again. Only a minute with no new owner ends the wait."""
        fd = self.watcher.stdout.fileno()
        while self.clipboard() != want:
            if not select.select([fd], [], [], patience)[0] or not self.watcher.stdout.readline():
                return False
        return True


def scratch():
    """Returns a new scratch folder, removed when the test ends, however it ends."""
    path = tempfile.mkdtemp(prefix="mdimage-e2e-")
    atexit.register(shutil.rmtree, path, True)
    return path
