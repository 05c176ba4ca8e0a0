#!/usr/bin/env python3
"""Reads the column exports (*.xyz) with numpy.loadtxt and the import
descriptions (*.ini) with configparser, as the importing application would.

An export must read as a table of one row per record line and as many columns
as its column-name line (the last "/" line) names; a description must hold its
six sections, each with a FrameCount equal to its frames. Arguments: folders.
Exit status 0 when every file passes, 1 otherwise, 77 (skipped) without numpy.
"""
import configparser
import glob
import os
import re
import sys

try:
    import numpy
except ImportError:
    print("numpy not found (Debian package python3-numpy): skipped")
    sys.exit(77)

SECTIONS = ["ImpINVHeader", "ImpINVColumn", "ImpDATHeader", "ImpDATColumn", "ImpSYNHeader", "ImpSYNColumn"]


def check_export(path):
    with open(path) as f:
        lines = f.read().splitlines()
    names = [l for l in lines if l.startswith("/")][-1][1:].split()
    rows = [l for l in lines if not l.startswith("/")]
    try:
        table = numpy.loadtxt(path, comments="/", ndmin=2)
    except ValueError as e:
        return ["numpy.loadtxt: %s" % e]
    if not rows:
        return [] if table.size == 0 else ["values without rows"]
    problems = []
    if table.shape != (len(rows), len(names)):
        problems.append("table %s, file %d rows of %d names" % (table.shape, len(rows), len(names)))
    return problems


def check_description(path):
    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(path)
    problems = []
    if ini.sections() != SECTIONS:
        problems.append("sections %s" % ini.sections())
    for s in ini.sections():
        frames = {m.group(1) for k in ini[s] for m in [re.match(r"Frame\((\d+)\)\.", k)] if m}
        if int(ini[s]["FrameCount"]) != len(frames):
            problems.append("%s: FrameCount %s, %d frames" % (s, ini[s]["FrameCount"], len(frames)))
    return problems


def main(args):
    failed = 0
    files = [f for a in args for f in sorted(glob.glob(os.path.join(a, "*.xyz")) + glob.glob(os.path.join(a, "*.ini")))]
    if not files:
        print("no files given")
        return 1
    for path in files:
        problems = check_export(path) if path.endswith(".xyz") else check_description(path)
        print(("FAIL " if problems else "ok   ") + path)
        for p in problems:
            print("     " + p)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
