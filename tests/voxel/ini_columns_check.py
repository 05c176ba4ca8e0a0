#!/usr/bin/env python3
"""Follows an import description (.ini, read with configparser) into the
"_INV" column export it describes (read with numpy.loadtxt), as the importing
application would: every frame of [ImpINVColumn] with an index must name the
export column that holds its quantity.

Indexes 0 and 1 are the line number and line type; from the X-coordinate on,
index i is column i - 2 of a row (0-based), as the fixed frames place X at 4.
Arguments: the .ini file and the _INV export. Exit status 0 when every frame
names its column, 1 otherwise, 77 (skipped) without numpy.
"""
import configparser
import re
import sys

try:
    import numpy
except ImportError:
    print("numpy not found (Debian package python3-numpy): skipped")
    sys.exit(77)


def expected_column(field, names):
    """The export column name a frame's quantity lives in (None: not held)."""
    fixed = {"X-coordinate": "X", "Y-coordinate": "Y", "Topography": "TOPO", "Fiducial (FID)": "GLOBAL_RECORD",
             "Residual": "Misfit", "Tx Altitude": "ALT"}
    if field in fixed:
        return fixed[field]
    m = re.match(r"(Rho|Depth) +(\d+)$", field)
    if not m:
        return None
    k = int(m.group(2))
    if m.group(1) == "Depth":
        return "DEP_BOT_%02d" % k
    return "RHO_I_%02d" % k if "RHO_I_01" in names else "Par01_Lay%02d" % k


def main(ini_path, inv_path):
    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(ini_path)
    with open(inv_path) as f:
        names = [l for l in f.read().splitlines() if l.startswith("/")][-1][1:].split()
    table = numpy.loadtxt(inv_path, comments="/", ndmin=2)
    problems = []
    if table.shape[1] != len(names):
        problems.append("%d columns, %d names" % (table.shape[1], len(names)))
    section = ini["ImpINVColumn"]
    for k in range(int(section["FrameCount"])):
        field = section["Frame(%d).FieldName" % k]
        index = int(section["Frame(%d).ColumnIndex" % k])
        want = expected_column(field, names)
        if index < 2:
            continue
        if want is None or want not in names:
            problems.append("%s: index %d for a column the export does not hold" % (field, index))
        elif index - 2 >= len(names) or names[index - 2] != want:
            got = names[index - 2] if index - 2 < len(names) else "past the last column"
            problems.append("%s: index %d names %s, not %s" % (field, index, got, want))
    for p in problems:
        print("FAIL " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
