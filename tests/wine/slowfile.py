"""A one-file FUSE file system whose reads the test lets through when it says, for the tests
that need a pass to last: the file's blocks come as fast or as slowly as the test asks, so a
pass lasts as long as the test needs on a machine of any speed, with no big file.

    slowfile.py MOUNTPOINT NAME SIZE ALLOWED

mounts a read-only folder holding NAME, SIZE bytes (byte i is i % 251), prints "ready", then
answers at once every read that ends at or before ALLOWED bytes. A read past that is held and
reported on standard output as "held OFFSET". Commands on standard input, one a line:

    let N [SECONDS]   reads ending at or before N are answered, each once it has been held
                      SECONDS (0 unless given); N may be lower than before

Each request that bears on a read (an open, a read and whether it was held, an interrupt, a
command) is logged on standard error, for a failed test to show what came in.

The end of standard input, SIGTERM, SIGINT or the end of the process that started it answers
held reads with EIO, unmounts and exits: a test killed outright (its other children may keep
its end of standard input open) leaves no mount behind. An INTERRUPT from the kernel (the
reader got a signal) answers its read with EINTR.

Speaks the kernel's FUSE protocol over /dev/fuse directly (standard library and ctypes only, no
libfuse, no fusermount), so it needs root. Struct layouts follow <linux/fuse.h> (7.x).
"""
import ctypes, errno, os, select, signal, struct, sys, time

LOOKUP, FORGET, GETATTR, OPEN, READ, STATFS, RELEASE, FLUSH = 1, 2, 3, 14, 15, 17, 18, 25
INIT, OPENDIR, READDIR, RELEASEDIR, ACCESS, INTERRUPT, DESTROY = 26, 27, 28, 29, 34, 36, 38
BATCH_FORGET = 42
IN_HEADER = struct.Struct("<IIQQIIIHH")  # fuse_in_header
OUT_HEADER = struct.Struct("<IiQ")  # fuse_out_header
ATTR = struct.Struct("<6Q10I")  # fuse_attr
FOPEN_DIRECT_IO, FUSE_MAX_PAGES = 1 << 0, 1 << 22
MAX_PAGES = 256  # reads of up to 1 MiB come as one request
ROOT, FILE = 1, 2  # node ids
libc = ctypes.CDLL(None, use_errno=True)


def content(offset, n):
    start = offset % 251
    return (bytes(range(251)) * ((start + n) // 251 + 1))[start:start + n]


class SlowFile:
    def __init__(self, mountpoint, name, size, allowed):
        self.mountpoint, self.name, self.size = mountpoint, name.encode(), size
        self.allowed, self.min_age, self.mtime = allowed, 0.0, int(time.time())
        self.held = {}  # unique -> (offset, size, when it came)
        self.fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC | os.O_NONBLOCK)
        opts = f"fd={self.fd},rootmode=40000,user_id=0,group_id=0,allow_other"
        if libc.mount(b"slowfile", os.fsencode(mountpoint), b"fuse", 1 | 2 | 4, opts.encode()):
            e = ctypes.get_errno()
            raise OSError(e, f"mount on {mountpoint}: {os.strerror(e)}")

    def close(self):
        for unique in list(self.held):
            self.reply(unique, -errno.EIO)
        self.held.clear()
        libc.umount2(os.fsencode(self.mountpoint), 2)  # MNT_DETACH
        os.close(self.fd)

    def reply(self, unique, error=0, data=b""):
        try:
            os.write(self.fd, OUT_HEADER.pack(OUT_HEADER.size + len(data), error, unique) + data)
        except OSError:
            pass  # the request was aborted meanwhile

    def attr(self, node):
        mode, nlink, size = (0o40555, 2, 0) if node == ROOT else (0o100444, 1, self.size)
        t = self.mtime
        return ATTR.pack(node, size, (size + 511) // 512, t, t, t, 0, 0, 0, mode, nlink, 0, 0,
                         0, 4096, 0)

    def answer_read(self, unique, offset, size):
        log(f"answered {offset} +{size}")
        end = min(offset + size, self.size)
        self.reply(unique, 0, content(offset, max(0, end - offset)))

    # Answers the held reads that are let through and old enough; returns the seconds until the
    # next one will be, or None.
    def release(self):
        now, next_due = time.monotonic(), None
        for unique, (offset, size, came) in list(self.held.items()):
            if min(offset + size, self.size) > self.allowed:
                continue
            due = came + self.min_age
            if due <= now:
                del self.held[unique]
                self.answer_read(unique, offset, size)
            elif next_due is None or due - now < next_due:
                next_due = due - now
        return next_due

    def command(self, line):
        words = line.split()
        log(f"command {line!r}")
        if len(words) in (2, 3) and words[0] == "let":
            self.allowed = int(words[1])
            self.min_age = float(words[2]) if len(words) == 3 else 0.0
        else:
            print(f"slowfile: unknown command {line!r}", file=sys.stderr, flush=True)

    def request(self):
        try:
            buf = os.read(self.fd, 1 << 21)
        except (BlockingIOError, InterruptedError, FileNotFoundError):
            return True  # gone before it was read (its reader was killed)
        except OSError:
            return False  # unmounted
        _, op, unique, node, _, _, pid, _, _ = IN_HEADER.unpack_from(buf)
        self.handle(op, unique, node, pid, buf[IN_HEADER.size:])
        return True

    def handle(self, op, unique, node, pid, arg):
        if op in (OPEN, INTERRUPT, RELEASE):
            log(f"op {op} on node {node} (pid {pid})")
        if op == INIT:
            _, minor, readahead = struct.unpack_from("<III", arg)
            self.reply(unique, 0, struct.pack("<IIIIHHIIHHI28x", 7, min(minor, 38), readahead,
                                              FUSE_MAX_PAGES, 16, 12, 4096, 1, MAX_PAGES, 0, 0))
        elif op == LOOKUP:
            if node != ROOT or arg.rstrip(b"\0") != self.name:
                return self.reply(unique, -errno.ENOENT)
            self.reply(unique, 0, struct.pack("<QQQQII", FILE, 0, 0, 0, 0, 0) + self.attr(FILE))
        elif op == GETATTR:
            self.reply(unique, 0, struct.pack("<QII", 0, 0, 0) + self.attr(node))
        elif op in (OPEN, OPENDIR):  # direct I/O: every read comes here, none from a cache
            self.reply(unique, 0, struct.pack("<QII", 0, FOPEN_DIRECT_IO if op == OPEN else 0, 0))
        elif op == READ:
            _, offset, size = struct.unpack_from("<QQI", arg)
            self.held[unique] = (offset, size, time.monotonic())
            log(f"read {offset} +{size} (pid {pid})")
            if min(offset + size, self.size) > self.allowed:
                print(f"held {offset}", flush=True)
        elif op == READDIR:
            _, offset, size = struct.unpack_from("<QQI", arg)
            out, names = b"", [(ROOT, 4, b"."), (ROOT, 4, b".."), (FILE, 8, self.name)]
            for i, (ino, kind, name) in list(enumerate(names))[offset:]:
                entry = struct.pack("<QQII", ino, i + 1, len(name), kind) + name
                entry += b"\0" * (-len(entry) % 8)
                if len(out) + len(entry) > size:
                    break
                out += entry
            self.reply(unique, 0, out)
        elif op == INTERRUPT:
            (target,) = struct.unpack_from("<Q", arg)
            if self.held.pop(target, None) is not None:
                self.reply(target, -errno.EINTR)
        elif op == STATFS:
            blocks = (self.size + 4095) // 4096
            self.reply(unique, 0, struct.pack("<5QIIII24x", blocks, 0, 0, 2, 0, 4096, 255, 4096, 0))
        elif op in (FLUSH, RELEASE, RELEASEDIR, ACCESS, DESTROY):
            self.reply(unique)
        elif op not in (FORGET, BATCH_FORGET):
            self.reply(unique, -errno.ENOSYS)

    def serve(self, woken):
        stdin, pending = sys.stdin.fileno(), b""
        wait = None
        while True:
            # The wakeup pipe: a signal that comes just before the select would otherwise wait
            # with it, its handler having run, until the next request.
            ready, _, _ = select.select([self.fd, stdin, woken], [], [], wait)
            if woken in ready:
                os.read(woken, 512)
            if self.fd in ready and not self.request():
                return
            if stdin in ready:
                got = os.read(stdin, 4096)
                if not got:
                    return
                pending += got
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    self.command(line.decode())
            wait = self.release()


def log(text):
    print(f"{time.monotonic():.3f} {text}", file=sys.stderr, flush=True)


def stop(*_):
    raise SystemExit(0)


def main():
    mountpoint, name, size, allowed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    woken, wake = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(wake)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    parent = os.getppid()
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG: SIGTERM once the parent has ended
    if os.getppid() != parent:
        return  # ended before that was set
    fs = SlowFile(mountpoint, name, size, allowed)
    try:
        print("ready", flush=True)
        fs.serve(woken)
    finally:
        fs.close()


if __name__ == "__main__":
    main()
