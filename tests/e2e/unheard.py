"""Runs a command with DISPLAY naming an X display that no server answers: a free number, kept
this test's while the command runs (Xserver.reserve), so that no server started beside it takes
the number meanwhile."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import Xserver  # noqa: E402

number, name = Xserver.reserve()
name.set_inheritable(True)
os.execvpe(sys.argv[1], sys.argv[1:], {**os.environ, "DISPLAY": f":{number}"})
