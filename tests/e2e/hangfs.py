"""HangFS: a one-file FUSE file system whose reads hang, for end-to-end tests.

Speaks the kernel FUSE protocol over /dev/fuse directly (Python standard library and
ctypes only; no libfuse, no fusermount).  Needs root.  Models a network file system
whose server stopped answering: reads of bytes before `hang_from` are answered at once,
a READ reaching past `hang_from` is held until the kernel sends INTERRUPT for it (the
reader got a signal), and is then answered with -EINTR.  Struct layouts follow
<linux/fuse.h> (protocol 7.x); all integers are native little-endian.
"""
import atexit, ctypes, errno, os, select, struct, tempfile, threading, time

# Opcodes (enum fuse_opcode).
LOOKUP, FORGET, GETATTR, OPEN, READ, STATFS, RELEASE, FLUSH = 1, 2, 3, 14, 15, 17, 18, 25
INIT, OPENDIR, READDIR, RELEASEDIR, ACCESS, INTERRUPT, DESTROY = 26, 27, 28, 29, 34, 36, 38
BATCH_FORGET = 42
IN_HEADER = struct.Struct("<IIQQIIIHH")    # fuse_in_header, 40 bytes
OUT_HEADER = struct.Struct("<IiQ")         # fuse_out_header, 16 bytes
ATTR = struct.Struct("<6Q10I")             # fuse_attr, 88 bytes
FOPEN_DIRECT_IO, FUSE_MAX_PAGES = 1 << 0, 1 << 22
MAX_PAGES = 256      # 1 MiB per READ: a read() of up to 1 MiB reaches us as one READ
ROOT, FILE = 1, 2    # node ids
_libc = ctypes.CDLL(None, use_errno=True)


def content(offset, n):
    """The file's bytes [offset, offset+n): byte i is i % 251."""
    start = offset % 251
    return (bytes(range(251)) * ((start + n) // 251 + 1))[start:start + n]


def _mount(fd, mountpoint):
    opts = f"fd={fd},rootmode=40000,user_id={os.geteuid()},group_id={os.getegid()},allow_other"
    flags = 1 | 2 | 4    # MS_RDONLY | MS_NOSUID | MS_NODEV
    if _libc.mount(b"hangfs", os.fsencode(mountpoint), b"fuse", flags, opts.encode()):
        raise OSError(e := ctypes.get_errno(), f"{os.strerror(e)}: mount fuse on {mountpoint}")


def _umount(mountpoint):
    _libc.umount2(os.fsencode(mountpoint), 2)    # MNT_DETACH; errors ignored


def available():
    """None if HangFS can run here, else the reason why not (tests skip with it)."""
    if os.geteuid() != 0:
        return "HangFS needs root (mounting FUSE without fusermount)"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    with tempfile.TemporaryDirectory() as d:
        try:
            fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        except OSError as e:
            return f"cannot open /dev/fuse: {e}"
        try:
            _mount(fd, d)
        except OSError as e:
            return f"mount refused: {e}"
        finally:
            os.close(fd)    # aborts the (never initialised) connection, then unmount
            _umount(d)


class HangFS:
    """Mounts a read-only fs holding one file `name` of `size` bytes at `mountpoint`.

    A READ is held iff min(offset + size, file size) > hang_from.  With stat_hangs, a GETATTR
    of the file is held too once a READ has reached its end (a look at the file after reading
    it whole).  Requests from this very process that would be held get -EDEADLK instead.  The kernel splits a read() larger
    than 1 MiB into several READs; one interrupted after others succeeded returns short.

    hanging      -- Event, set when a request is held (sticky: clear() it between phases)
    interrupted  -- Event, set when an INTERRUPT arrived for a held request (sticky)
    reads        -- list of (offset, size) of every READ received, in order
    """

    def __init__(self, mountpoint, name, size, hang_from, stat_hangs=False):
        self.mountpoint, self.name, self.size = os.path.abspath(mountpoint), name, size
        self.hang_from, self.mtime = hang_from, int(time.time())
        self.stat_hangs, self.read_to_end = stat_hangs, False
        self.hanging, self.interrupted = threading.Event(), threading.Event()
        self.reads, self._held, self._closed, self._stop = [], set(), False, threading.Event()
        self._wake_r, self._wake_w = os.pipe2(os.O_CLOEXEC)
        self._fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC | os.O_NONBLOCK)
        try:
            _mount(self._fd, self.mountpoint)
        except OSError:
            for f in (self._fd, self._wake_r, self._wake_w):
                os.close(f)
            raise
        self._thread = threading.Thread(target=self._serve, name="hangfs", daemon=True)
        self._thread.start()
        atexit.register(self.close)

    def close(self):
        """Answers held reads with -EIO, unmounts (lazily), closes /dev/fuse. Idempotent."""
        if self._closed:
            return
        self._closed = True
        self._stop.set()
        os.write(self._wake_w, b"x")
        self._thread.join()          # the thread answers the held reads on its way out
        _umount(self.mountpoint)
        for f in (self._fd, self._wake_r, self._wake_w):
            os.close(f)              # closing /dev/fuse aborts whatever is left

    # --- server thread ---------------------------------------------------------------
    def _serve(self):
        while not self._stop.is_set():
            select.select([self._fd, self._wake_r], [], [])   # a request, or close()
            try:
                buf = os.read(self._fd, 1 << 17)
            except (BlockingIOError, InterruptedError, FileNotFoundError):
                continue             # request vanished (e.g. reader killed) before we read
            except OSError:
                break                # ENODEV: unmounted / connection aborted
            _, op, unique, node, _, _, pid, _, _ = IN_HEADER.unpack_from(buf)
            self._handle(op, unique, node, pid, buf[IN_HEADER.size:])
        for unique in sorted(self._held):    # close(): give held reads an answer
            self._reply(unique, -errno.EIO)

    def _reply(self, unique, error=0, data=b""):
        try:
            os.write(self._fd, OUT_HEADER.pack(OUT_HEADER.size + len(data), error, unique) + data)
        except OSError:
            pass                     # ENOENT: the request was aborted meanwhile

    def _attr(self, node):   # fixed times and size: fstat() before/after a read agree
        mode, nlink, size = (0o40555, 2, 0) if node == ROOT else (0o100444, 1, self.size)
        t = self.mtime
        return ATTR.pack(node, size, (size + 511) // 512, t, t, t, 0, 0, 0,
                         mode, nlink, 0, 0, 0, 4096, 0)

    def _handle(self, op, unique, node, pid, arg):
        valid = 0    # no kernel caching of entries/attributes: every stat() asks us
        if op == INIT:
            major, minor, readahead = struct.unpack_from("<III", arg)
            if major != 7:
                return self._reply(unique, -errno.EPROTO)
            # fuse_init_out (64 bytes): major, minor, max_readahead, flags, max_background,
            # congestion_threshold, max_write, time_gran, max_pages, map_alignment, flags2
            self._reply(unique, 0, struct.pack("<IIIIHHIIHHI28x", 7, min(minor, 38), readahead,
                                               FUSE_MAX_PAGES, 16, 12, 4096, 1, MAX_PAGES, 0, 0))
        elif op == LOOKUP:
            if node != ROOT or arg.rstrip(b"\0") != self.name.encode():
                return self._reply(unique, -errno.ENOENT)
            # fuse_entry_out (128): nodeid, generation, entry_valid, attr_valid, nsecs, attr
            self._reply(unique, 0, struct.pack("<QQQQII", FILE, 0, valid, valid, 0, 0)
                        + self._attr(FILE))
        elif op == GETATTR:     # fuse_attr_out (104): attr_valid, nsec, dummy, attr
            if self.stat_hangs and node == FILE and self.read_to_end and pid != os.getpid():
                self._held.add(unique)
                self.hanging.set()
            else:
                self._reply(unique, 0, struct.pack("<QII", valid, 0, 0) + self._attr(node))
        elif op in (OPEN, OPENDIR):   # fuse_open_out (16): fh, open_flags, padding
            self._reply(unique, 0, struct.pack("<QII", 0, FOPEN_DIRECT_IO if op == OPEN else 0, 0))
        elif op == READ:        # fuse_read_in: fh, offset, size, ...
            _, offset, size = struct.unpack_from("<QQI", arg)
            self.reads.append((offset, size))
            end = min(offset + size, self.size)   # bytes past EOF do not exist
            hold = end > self.hang_from
            if hold and pid == os.getpid():
                # Our own process would block unkillably (its serving thread dies first).
                self._reply(unique, -errno.EDEADLK)
            elif hold:                            # no answer until INTERRUPT
                self._held.add(unique)
                self.hanging.set()
            else:
                self.read_to_end = self.read_to_end or offset + size >= self.size
                self._reply(unique, 0, content(offset, max(0, end - offset)))
        elif op == READDIR:
            _, offset, size = struct.unpack_from("<QQI", arg)
            out, names = b"", [(ROOT, 4, b"."), (ROOT, 4, b".."), (FILE, 8, self.name.encode())]
            for i, (ino, typ, nm) in list(enumerate(names))[offset:]:   # 4 = DT_DIR, 8 = DT_REG
                ent = struct.pack("<QQII", ino, i + 1, len(nm), typ) + nm  # fuse_dirent
                ent += b"\0" * (-len(ent) % 8)                             # 8-byte aligned
                if len(out) + len(ent) > size:
                    break
                out += ent
            self._reply(unique, 0, out)
        elif op == INTERRUPT:   # fuse_interrupt_in: unique of the interrupted request
            (target,) = struct.unpack_from("<Q", arg)
            if target in self._held:   # interrupts for answered requests need nothing
                self._held.discard(target)
                self.interrupted.set()
                self._reply(target, -errno.EINTR)
        elif op == STATFS:      # fuse_kstatfs (80): blocks, bfree, bavail, files, ffree,
            blocks = (self.size + 4095) // 4096    # bsize, namelen, frsize, padding, spare
            self._reply(unique, 0, struct.pack("<5QIIII24x", blocks, 0, 0, 2, 0, 4096, 255, 4096, 0))
        elif op in (FLUSH, RELEASE, RELEASEDIR, ACCESS, DESTROY):
            self._reply(unique)
        elif op not in (FORGET, BATCH_FORGET):   # those get no reply
            self._reply(unique, -errno.ENOSYS)     # GETXATTR, LISTXATTR, anything else
