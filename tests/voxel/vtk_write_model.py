#!/usr/bin/env python3
"""Writes a model mesh with VTK's own unstructured-grid writer: one hexahedron
of 8 points, one point array "Resistivity" of 5 components (value 100 + n,
prior 50, std 0.3, NormID 1, RegionID 1 at point n). Arguments: the file name
and the layout, "42" (file version 4.2) or "51" (the writer's default).
Exit status 77 when VTK's Python module is absent."""
import sys

try:
    import vtk
except ImportError:
    sys.exit(77)

pts = vtk.vtkPoints()
for z in (0.0, -10.0):
    for y in (0.0, 10.0):
        for x in (0.0, 10.0):
            pts.InsertNextPoint(x, y, z)
g = vtk.vtkUnstructuredGrid()
g.SetPoints(pts)
ids = vtk.vtkIdList()
for k in (4, 5, 7, 6, 0, 1, 3, 2):
    ids.InsertNextId(k)
g.InsertNextCell(12, ids)
a = vtk.vtkDoubleArray()
a.SetName("Resistivity")
a.SetNumberOfComponents(5)
for n in range(8):
    a.InsertNextTuple((100.0 + n, 50.0, 0.3, 1.0, 1.0))
g.GetPointData().AddArray(a)
w = vtk.vtkUnstructuredGridWriter()
w.SetFileName(sys.argv[1])
w.SetInputData(g)
if sys.argv[2] == "42":
    w.SetFileVersion(42)
w.Write()
