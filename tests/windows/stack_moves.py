#!/usr/bin/env python3
"""Aligned vector moves on the stack in the Windows build.

Windows only promises a 16-byte aligned stack, and GCC cannot realign it for the 32- and
64-byte vectors of the encoder: an aligned move of a spilled vector can fault. The build has
the assembler turn every aligned move into an unaligned one. This check fails when a compile
command of the build lacks that flag, when the flag no longer does its work on a probe, or when
a given executable holds an aligned vector move to or from an %rsp- or %rbp-based address.

Usage: stack_moves.py <objdump> <c++ compiler> <compile_commands.json> <exe>...
"""
import json
import os
import re
import subprocess
import sys
import tempfile

FLAG = "-Wa,-muse-unaligned-vector-move"
# movaps, movapd, movdqa and their VEX and EVEX forms, any width, with a stack address.
ALIGNED = re.compile(r"\s(v?movap[sd]|v?movdqa(32|64)?)\s.*\(%(rsp|rbp)[,)]")
PROBE = """\
        vmovdqa %ymm0, 0x20(%rsp)
        vmovdqa64 -0x40(%rbp), %zmm1
        movaps %xmm6, 0x10(%rsp)
        vmovaps %ymm2, (%rsp,%rax,1)
"""


def aligned_moves(objdump, path):
    """Returns the disassembled lines of the file that move vectors on the stack aligned."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                         capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if ALIGNED.search(line)]


def commands_without_flag(path):
    """Returns the sources whose compile command lacks the flag."""
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    missing = []
    for entry in entries:
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        if FLAG not in command.split():
            missing.append(entry["file"])
    return missing, len(entries)


def probe(objdump, cxx, work, flags):
    """Returns the aligned stack moves left after assembling the probe with the flags."""
    source = os.path.join(work, "probe.s")
    obj = os.path.join(work, "probe.o")
    with open(source, "w", encoding="ascii") as f:
        f.write(PROBE)
    subprocess.run([cxx, *flags, "-c", source, "-o", obj], check=True)
    return aligned_moves(objdump, obj)


def main():
    objdump, cxx, commands, *exes = sys.argv[1:]
    failed = False
    with tempfile.TemporaryDirectory() as work:
        # The scan itself must see every form in the probe, and the flag must remove them all.
        found = probe(objdump, cxx, work, [])
        if len(found) != PROBE.count("\n"):
            print(f"FAIL scan finds {len(found)} of the probe's aligned moves: {found}")
            failed = True
        left = probe(objdump, cxx, work, [FLAG])
        if left:
            print(f"FAIL {FLAG} leaves aligned moves: {left}")
            failed = True
    missing, total = commands_without_flag(commands)
    if total == 0 or missing:
        print(f"FAIL {len(missing)} of {total} compile commands lack {FLAG}:")
        for name in missing:
            print(f"  {name}")
        failed = True
    else:
        print(f"ok   all {total} compile commands carry {FLAG}")
    for exe in exes:
        moves = aligned_moves(objdump, exe)
        if moves:
            print(f"FAIL {os.path.basename(exe)}: {len(moves)} aligned vector moves on the stack")
            for line in moves[:20]:
                print(f"  {line}")
            failed = True
        else:
            print(f"ok   {os.path.basename(exe)}: no aligned vector move on the stack")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
