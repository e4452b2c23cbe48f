"""Enter to notice with the real clipboards: a running tool is given a file's name and timed
until its notice, with the X clipboard (Xvfb + xclip) and the Wayland one (headless sway +
wl-copy). Baselines in the same run, interleaved: the shell pipeline a user would otherwise type
for the same file, optionally another build of the tool, and the floor: the helper alone
given the finished text.
Usage: python3 bench/clipboard.py path/to/mdimage [path/to/old/mdimage ...]
Environment: ROUNDS (default 11), SIZES in bytes (default "300000 3000000 30000000 100000000").
Needs Xvfb, xclip, sway, wl-copy, wl-paste; as root, sway runs as the user mdtest."""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tests", "e2e"))
from session import COPIED, Session, Xserver, snippet  # noqa: E402

rounds = int(os.environ.get("ROUNDS", "11"))
sizes = [int(s) for s in os.environ.get("SIZES", "300000 3000000 30000000 100000000").split()]
# More than one other build (for experiments): each is named by its file.
names = ["mdimage", "old"] if len(sys.argv) <= 3 else [os.path.basename(p) for p in sys.argv[1:]]
exes = {name: os.path.realpath(p) for name, p in zip(names, sys.argv[1:])}
work = tempfile.mkdtemp(prefix="mdimage-bench-")
os.chmod(work, 0o755)
base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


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
    for _ in range(200):
        sockets = [s for s in glob.glob(os.path.join(runtime, "wayland-*")) if "." not in s]
        if sockets:
            return proc, {**base, "XDG_RUNTIME_DIR": runtime,
                          "WAYLAND_DISPLAY": os.path.basename(sockets[0])}
        time.sleep(0.05)
    raise SystemExit("sway did not start")


def stop_sway(proc, env):
    # runuser sits between us and sway: end sway itself, by the pid in its IPC socket's name.
    for ipc in glob.glob(os.path.join(env["XDG_RUNTIME_DIR"], "sway-ipc.*.sock")):
        subprocess.run(["kill", ipc.rsplit(".", 2)[1]], check=False)
    proc.wait()


x = Xserver()
sway, wayland = start_sway()
displays = {"xclip": {**base, "DISPLAY": x.display}, "wl-copy": wayland}
readers = {"xclip": ["xclip", "-o", "-selection", "clipboard"], "wl-copy": ["wl-paste", "-n"]}
helpers = {"xclip": ["xclip", "-selection", "clipboard"],
           "wl-copy": ["wl-copy", "--type", "text/plain;charset=utf-8"]}
pipeline = "{ printf '![](data:image;base64,'; base64 -w0 \"$1\"; printf ')'; } | "

sessions = {(d, name): Session(exe, env=env) for d, env in displays.items()
            for name, exe in exes.items()}


def clipboard_holds(display, want):
    for _ in range(40):  # a helper's background copy may take a moment to claim the clipboard
        got = subprocess.run(readers[display], capture_output=True, env=displays[display],
                             timeout=20).stdout
        if got == want:
            return True
        time.sleep(0.05)
    return False


def pass_ms(display, who, path):
    if who == "helper":  # the floor: the helper alone, given the finished text
        with open(path + ".md", "rb") as text:
            start = time.perf_counter()
            subprocess.run(helpers[display], stdin=text, env=displays[display], check=True)
        return (time.perf_counter() - start) * 1e3
    if who == "shell":
        start = time.perf_counter()
        subprocess.run(["sh", "-c", pipeline + display, "sh", path], env=displays[display],
                       check=True)
        return (time.perf_counter() - start) * 1e3
    notice, took = sessions[(display, who)].send(path.encode(), timeout=60)
    if notice != COPIED:
        raise SystemExit(f"{who} with {display}: {notice}")
    return took * 1e3


print(f"Enter to notice, {rounds} interleaved rounds, medians")
for size in sizes:
    path = os.path.join(work, f"image{size}.png")
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    os.chmod(path, 0o644)
    with open(path + ".md", "wb") as f:
        f.write(snippet(path))
    runs = [(d, who) for d in displays for who in [*exes, "shell", "helper"]]
    times = {run: [] for run in runs}
    want = snippet(path)
    for i in range(rounds + 1):
        for run in runs[i % len(runs):] + runs[:i % len(runs)]:
            time.sleep(0.2)  # a user's pause; lets the last helper settle
            took = pass_ms(*run, path)
            if i == 0:  # a warm-up round, with the clipboard checked after each pass
                if not clipboard_holds(run[0], want):
                    raise SystemExit(f"{run}: the clipboard does not hold the snippet")
            else:
                times[run].append(took)
    med = {run: statistics.median(t) for run, t in times.items()}
    first = names[0]
    for d in displays:
        row = f"{size / 1e6:6.1f} MB {d:>7}: {first} {med[(d, first)]:8.1f} ms"
        for other in [*names[1:], "shell", "helper"]:
            label = {"old": "old build", "shell": "shell pipeline",
                     "helper": f"{d} alone on the text"}.get(other, other)
            row += f", {label} {med[(d, other)]:8.1f} ms"
            row += f" (ratio {med[(d, first)] / med[(d, other)]:.2f})"
        print(row, flush=True)
    ratio = med[("wl-copy", first)] / med[("xclip", first)]
    print(f"{size / 1e6:6.1f} MB {first} with wl-copy / with xclip: {ratio:.2f}", flush=True)
    os.remove(path)
    os.remove(path + ".md")

for s in sessions.values():
    s.close()
stop_sway(sway, wayland)
x.stop()
shutil.rmtree(work)
