"""Enter to notice with the real clipboards: a running tool is given a file's name and timed
until its notice, with the X clipboard (Xvfb + xclip, and + xsel) and the Wayland one (headless
sway + wl-copy), back to back and after an idle pause. Baselines in the same run, interleaved:
the helper alone given the finished text (the floor), the finished text piped to it (`cat text |
helper`), the shell command a user would otherwise type for the same file, and any other builds of the tool given after the first.
Usage: python3 bench/clipboard.py path/to/mdimage [path/to/other/mdimage ...]
Environment: ROUNDS (default 5), SIZES in bytes (default "300000 10000000 100000000"), HELPERS
(default "xclip xsel wl-copy"), IDLE seconds (default 3; 0 for back to back only).
Needs Xvfb, xclip, xsel, sway, wl-copy, wl-paste; as root, sway runs as the user mdtest.
How long: with the defaults, about 14 minutes with one build and 18 with two (measured on a
busy 2-core machine): the idle pauses, the passes, and in the first round reading each text
back, which takes xsel seconds at 100 MB. It prints its estimate at the start and the time
taken at the end.
Every X server, compositor and helper it started is stopped on every exit, Ctrl+C included:
the helpers first, so that none of them complains of its server going away."""
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tests", "e2e"))
from session import COPIED, Session, Xserver, snippet  # noqa: E402

if len(sys.argv) < 2:
    raise SystemExit(__doc__)
rounds = int(os.environ.get("ROUNDS", "5"))
sizes = [int(s) for s in os.environ.get("SIZES", "300000 10000000 100000000").split()]
wanted = os.environ.get("HELPERS", "xclip xsel wl-copy").split()
idle = float(os.environ.get("IDLE", "3"))
exes = {}
for n, path in enumerate(sys.argv[1:]):  # the first is "mdimage", the others by their path
    exes["mdimage" if n == 0 else f"build {n} ({path})"] = os.path.realpath(path)
work = tempfile.mkdtemp(prefix="mdimage-bench-")
os.chmod(work, 0o755)
# Every process this run starts inherits the mark, whoever starts it (the tool's helpers too):
# at the end, what still carries it is stopped.
os.environ["MDIMAGE_BENCH_RUN"] = work
base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
commands = {"xclip": ["xclip", "-selection", "clipboard"], "xsel": ["xsel", "--clipboard", "--input"],
            "wl-copy": ["wl-copy", "--type", "text/plain;charset=utf-8"]}
readers = {"xclip": ["xclip", "-o", "-selection", "clipboard"],
           "xsel": ["xclip", "-o", "-selection", "clipboard"], "wl-copy": ["wl-paste", "-n"]}
pipeline = "{ printf '![](data:image;base64,'; base64 -w0 \"$1\"; printf ')'; } | "


# The first bytes of every text this run copies: wl-copy (2.1) keeps each text in a folder
# /tmp/wl-copy-buffer-*/, in a file named "stdin", or named as the file its input came from (the
# helper-alone baseline's image*.png.md), and under a run like this one leaves some behind when
# it ends. A folder is this run's when a file in it starts with one of these texts, whatever
# the file's name.
heads = set()


def remove_leftovers():
    folders = {os.path.dirname(f) for t in {"/tmp", tempfile.gettempdir()}
               for f in glob.glob(os.path.join(t, "wl-copy-buffer-*", "*"))}
    for folder in folders:
        for leftover in glob.glob(os.path.join(folder, "*")):
            try:
                with open(leftover, "rb") as f:
                    mine = f.read(64) in heads
            except OSError:
                continue
            if mine:
                shutil.rmtree(folder, ignore_errors=True)
                break


def on_signal(sig, _frame):
    raise SystemExit(f"stopped by signal {sig}")


# The clipboard helpers and what they run: stopped before the servers they talk to.
HELPERS = {"xclip", "xsel", "wl-copy", "wl-paste", "cat"}


def marked(names=None):
    """Processes that carry this run's mark, other than this one; only those whose program is
    in names, when given."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"MDIMAGE_BENCH_RUN={work}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/comm") as f:
                if names is None or f.read().strip() in names:
                    found.append(int(pid))
        except OSError:
            continue
    return [p for p in found if p != os.getpid()]


def kill_marked(names=None):
    for _ in range(20):
        left = marked(names)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if not left:
            return
        time.sleep(0.1)


def stop_everything(servers, sessions):
    for s in sessions:
        if s.proc.poll() is None:
            s.proc.kill()
            s.proc.wait()
    # The helpers still serving the clipboard go first: one whose server goes away before it
    # prints "X connection ... broken" or "wl_display_dispatch: Broken pipe".
    kill_marked(HELPERS)
    for stop in servers:
        try:
            stop()
        except Exception as e:  # keep stopping the rest
            print(f"while stopping: {e}", file=sys.stderr)
    kill_marked()  # anything else left
    remove_leftovers()
    shutil.rmtree(work, ignore_errors=True)


def start_sway():
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    prefix = []
    if os.geteuid() == 0:  # sway refuses to run as root
        shutil.chown(runtime, "mdtest")
        prefix = ["runuser", "-u", "mdtest", "--"]
    env = {**base, "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
           "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
    proc = subprocess.Popen([*prefix, "env", *[f"{k}={v}" for k, v in env.items()], "sway", "-c",
                             "/dev/null"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop():
        # runuser sits between us and sway: end sway itself, by the pid in its IPC socket's name.
        for ipc in glob.glob(os.path.join(runtime, "sway-ipc.*.sock")):
            subprocess.run(["kill", ipc.rsplit(".", 2)[1]], check=False)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()

    for _ in range(200):
        sockets = [s for s in glob.glob(os.path.join(runtime, "wayland-*")) if "." not in s]
        if sockets:
            return stop, {**base, "XDG_RUNTIME_DIR": runtime,
                          "WAYLAND_DISPLAY": os.path.basename(sockets[0])}
        time.sleep(0.05)
    stop()
    raise SystemExit("sway did not start")


def helper_path(helper):
    """A folder holding only this helper (and the cat that wl-copy runs), so that the tool can
    find no other."""
    folder = os.path.join(work, "bin-" + helper)
    os.makedirs(folder, exist_ok=True)
    for program in (helper, "cat"):
        link = os.path.join(folder, program)
        if not os.path.exists(link):
            os.symlink(shutil.which(program), link)
    return folder


def clipboard_holds(env, helper, want):
    for _ in range(10):  # a helper's background copy may take a moment to claim the clipboard
        try:
            # Reading back a big text through xsel takes seconds; one that hangs, handing over to
            # the next owner, is tried again.
            got = subprocess.run(readers[helper], capture_output=True, env=env, timeout=60).stdout
        except subprocess.TimeoutExpired:
            continue
        if got == want:
            return True
        time.sleep(0.05)
    return False


def pass_ms(envs, sessions, helper, who, path):
    env = envs[helper]
    start = time.perf_counter()
    if who == "helper alone":  # the floor: the helper given the finished text
        with open(path + ".md", "rb") as text:
            subprocess.run(commands[helper], stdin=text, env=env, check=True)
    elif who == "cat text |":  # the finished text through a pipe
        subprocess.run(["sh", "-c", 'cat "$1" | ' + " ".join(commands[helper]), "sh", path + ".md"],
                       env=env, check=True)
    elif who == "shell":
        subprocess.run(["sh", "-c", pipeline + " ".join(commands[helper]), "sh", path], env=env,
                       check=True)
    else:
        notice, _ = sessions[(helper, who)].send(path.encode(), timeout=120)
        if notice != COPIED:
            raise SystemExit(f"{who} with {helper}: {notice}")
    return (time.perf_counter() - start) * 1e3


unverified = set()  # runs whose clipboard did not read back as the snippet in the first round


def machine():
    with open("/proc/cpuinfo") as f:
        model = next((r.split(":", 1)[1].strip() for r in f if r.startswith("model name")), "?")
    return f"{model}, {os.cpu_count()} cores"


def measure(envs, sessions, helpers):
    pauses = {"back to back": 0.1, f"after {idle:g} s idle": idle} if idle > 0 else {"back to back": 0.1}
    whos = [*exes, "shell", "cat text |", "helper alone"]
    pausing = (rounds + 1) * len(sizes) * len(helpers) * len(whos) * sum(pauses.values())
    print(f"Enter to notice, {rounds} interleaved rounds, medians; {machine()}; load average at "
          f"start: {os.getloadavg()[0]:.2f}; about {pausing / 60 * 1.65 + 0.5:.0f} min "
          f"({pausing / 60:.1f} min of it idle pauses)", flush=True)
    for size in sizes:
        path = os.path.join(work, f"image{size}.png")
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        with open(path + ".md", "wb") as f:
            f.write(snippet(path))
        heads.add(snippet(path)[:64])
        for name in (path, path + ".md"):
            os.chmod(name, 0o644)
        runs = [(h, who, p) for p in pauses for h in helpers for who in whos]
        times = {run: [] for run in runs}
        for i in range(rounds + 1):
            for run in runs[i % len(runs):] + runs[:i % len(runs)]:
                time.sleep(pauses[run[2]])
                took = pass_ms(envs, sessions, run[0], run[1], path)
                if i == 0 and not clipboard_holds(envs[run[0]], run[0], snippet(path)):
                    # Timed all the same: the row is marked, and the run goes on.
                    unverified.add(run)
                    print(f"warning: {run}: the clipboard did not hold the snippet when read back",
                          file=sys.stderr, flush=True)
                if i > 0:  # the first round warms up, and checks the clipboard after each pass
                    times[run].append(took)
        med = {run: statistics.median(t) for run, t in times.items()}
        for p in pauses:
            for h in helpers:
                mine = med[(h, "mdimage", p)]
                row = f"{size / 1e6:6.1f} MB {h:>7} {p}: mdimage {mine:7.1f} ms"
                for who in whos[1:]:
                    other = med[(h, who, p)]
                    row += f"; {who} {other:7.1f} ms (mdimage / it: {mine / other:.2f})"
                bad = [who for who in whos if (h, who, p) in unverified]
                if bad:
                    row += f" [clipboard not verified for: {', '.join(bad)}]"
                print(row, flush=True)
        os.remove(path)
        os.remove(path + ".md")
        remove_leftovers()


def main():
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    servers, sessions = [], {}
    try:
        helpers = [h for h in wanted if shutil.which(h)]
        envs = {}
        if {"xclip", "xsel"} & set(helpers):
            x = Xserver()
            servers.append(x.stop)
            for h in {"xclip", "xsel"} & set(helpers):
                envs[h] = {**base, "DISPLAY": x.display, "PATH": helper_path(h) + ":" + base["PATH"]}
        if "wl-copy" in helpers:
            stop, wayland = start_sway()
            servers.append(stop)
            envs["wl-copy"] = {**wayland, "PATH": helper_path("wl-copy") + ":" + base["PATH"]}
        # The tool's PATH holds only the one helper; baselines run it by the same PATH.
        for h in helpers:
            for name, exe in exes.items():
                sessions[(h, name)] = Session(exe, env={**envs[h], "PATH": helper_path(h)})
        start = time.monotonic()
        measure(envs, sessions, helpers)
        print(f"load average at end: {os.getloadavg()[0]:.2f}; took "
              f"{(time.monotonic() - start) / 60:.1f} min", flush=True)
        if unverified:
            return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    finally:
        stop_everything(servers, list(sessions.values()))
    return 0


sys.exit(main())
