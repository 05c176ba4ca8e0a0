#!/usr/bin/env python3
"""Opens legacy VTK unstructured-grid files with VTK's own reader and checks
that it reads them as written: no error or warning, the point and cell counts
of the POINTS and CELLS lines, the point numbers of the first cell, and per
FIELD array its name, component count, component names (METADATA block) and
values, to 1e-7 relative.

The expectations come from a plain reading of the file's text, independent of
VTK. Arguments: files or folders (every *.vtk file in them). Exit status 0 when
every file passes, 1 otherwise, 77 (skipped) when VTK's Python module is absent.
"""
import glob
import os
import sys
import tempfile
import urllib.parse

try:
    import vtk
except ImportError:
    print("VTK Python module not found (Debian package python3-vtk9): skipped")
    sys.exit(77)


def text_expectations(path):
    """Counts, first cell and arrays as the file's text states them."""
    with open(path) as f:
        lines = f.read().split("\n")
    exp = {"arrays": []}
    i = 0
    while i < len(lines):
        words = lines[i].split()
        if not words:
            i += 1
            continue
        key = words[0]
        if key == "POINTS":
            exp["points"] = int(words[1])
        elif key == "CELLS":
            exp["cells"] = int(words[1])
            if exp["cells"] > 0:
                ids = [int(v) for v in lines[i + 1].split()]
                exp["first_cell"] = ids[1:1 + ids[0]]
        elif key in ("POINT_DATA", "CELL_DATA"):
            exp["data"] = key
        elif key == "FIELD":
            narrays = int(words[2])
            i += 1
            for _ in range(narrays):
                name, ncomp, ntup, _type = lines[i].split()
                ncomp, ntup = int(ncomp), int(ntup)
                i += 1
                values = []
                while len(values) < ncomp * ntup:
                    values += [float(v) for v in lines[i].split()]
                    i += 1
                arr = {"name": urllib.parse.unquote(name), "ncomp": ncomp,
                       "ntuples": ntup, "values": values}
                if i < len(lines) and lines[i] == "METADATA":
                    assert lines[i + 1] == "COMPONENT_NAMES", path
                    arr["names"] = lines[i + 2:i + 2 + ncomp]
                    i += 3 + ncomp
                    assert lines[i - 1] == "", "METADATA block of %s not closed" % name
                exp["arrays"].append(arr)
            continue
        i += 1
    return exp


def close(a, b):
    return abs(a - b) <= 1e-7 * max(abs(a), abs(b)) or a == b


def check(path):
    problems = []
    log = os.path.join(tempfile.mkdtemp(), "vtk.log")
    out = vtk.vtkFileOutputWindow()
    out.SetFileName(log)
    out.SetFlush(True)
    vtk.vtkOutputWindow.SetInstance(out)
    reader = vtk.vtkUnstructuredGridReader()
    reader.SetFileName(path)
    reader.ReadAllFieldsOn()
    reader.Update()
    grid = reader.GetOutput()
    if os.path.exists(log):
        with open(log) as f:
            messages = f.read().strip()
        if messages:
            problems.append("reader messages: " + messages)
    exp = text_expectations(path)
    if grid.GetNumberOfPoints() != exp.get("points"):
        problems.append("points %d, file %s" % (grid.GetNumberOfPoints(), exp.get("points")))
    if grid.GetNumberOfCells() != exp.get("cells"):
        problems.append("cells %d, file %s" % (grid.GetNumberOfCells(), exp.get("cells")))
    if exp.get("cells"):
        ids = grid.GetCell(0).GetPointIds()
        got = [ids.GetId(k) for k in range(ids.GetNumberOfIds())]
        if got != exp["first_cell"]:
            problems.append("first cell %s, file %s" % (got, exp["first_cell"]))
    data = grid.GetCellData() if exp.get("data") == "CELL_DATA" else grid.GetPointData()
    if data.GetNumberOfArrays() != len(exp["arrays"]):
        problems.append("arrays %d, file %d" % (data.GetNumberOfArrays(), len(exp["arrays"])))
    for k, a in enumerate(exp["arrays"][:data.GetNumberOfArrays()]):
        arr = data.GetAbstractArray(k)
        if arr.GetName() != a["name"]:
            problems.append("array %d named %r, file %r" % (k, arr.GetName(), a["name"]))
        if arr.GetNumberOfComponents() != a["ncomp"] or arr.GetNumberOfTuples() != a["ntuples"]:
            problems.append("array %s: %d x %d, file %d x %d" % (a["name"], arr.GetNumberOfTuples(),
                            arr.GetNumberOfComponents(), a["ntuples"], a["ncomp"]))
            continue
        names = [arr.GetComponentName(c) for c in range(a["ncomp"])]
        if "names" not in a or names != a["names"]:
            problems.append("array %s: component names %s, file %s" % (a["name"], names, a.get("names")))
        for t in range(a["ntuples"]):
            got = [arr.GetComponent(t, c) for c in range(a["ncomp"])]
            want = a["values"][t * a["ncomp"]:(t + 1) * a["ncomp"]]
            if not all(close(x, y) for x, y in zip(got, want)):
                problems.append("array %s: tuple %d %s, file %s" % (a["name"], t, got, want))
                break
    return problems


def main(args):
    files = []
    for a in args:
        files += sorted(glob.glob(os.path.join(a, "*.vtk"))) if os.path.isdir(a) else [a]
    if not files:
        print("no VTK files given")
        return 1
    failed = 0
    for path in files:
        problems = check(path)
        print(("FAIL " if problems else "ok   ") + path)
        for p in problems:
            print("     " + p)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
