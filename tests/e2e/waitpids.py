"""Waits for the processes named by their ids to end (they need not be children), a minute at
most each. Exits 1 when one is still running then."""
import os
import select
import sys

status = 0
for pid in map(int, sys.argv[1:]):
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        continue  # already gone
    ended, _, _ = select.select([fd], [], [], 60)
    os.close(fd)
    status |= not ended
sys.exit(status)
