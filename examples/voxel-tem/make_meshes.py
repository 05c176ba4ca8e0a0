#!/usr/bin/env python3
"""Writes the three mesh files of the voxel-tem example as legacy VTK files:

model.vtk       a regular model mesh of 5 x 1 x 16 nodes (connectivity 1):
                columns at x = 0, 50, ..., 200 m (y = 0), levels at the centres
                of the forward layers; resistivity 50 ohm-m to start, no prior.
constraint.vtk  lines between vertical neighbours (std 1.0: a factor 2) and
                horizontal neighbours (std 0.3: a factor 1.3) of the model mesh.
forward.vtk     one column of 16 voxel cells per sounding (10 m square, the
                layer boundaries below), under its surface point.

Run it in this folder: python3 make_meshes.py
"""

NX = 5
X = [50.0 * i for i in range(NX)]
TOPS = [0, 3, 6, 10, 14, 19, 25, 32, 40, 49, 59, 70, 83, 98, 116, 140, 180]
CENTRES = [0.5 * (TOPS[k] + TOPS[k + 1]) for k in range(len(TOPS) - 1)]
NZ = len(CENTRES)


def model_node(i, k):
    """Point number (0-based) of level k of column i: the level runs fastest."""
    return k + NZ * i


def write_model():
    with open("model.vtk", "w") as f:
        f.write("# vtk DataFile Version 3.0\n")
        f.write("%d 1 %d 0 0 0 0\n" % (NX, NZ))
        f.write("ASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS %d double\n" % (NX * NZ))
        for i in range(NX):
            for k in range(NZ):
                f.write("%g 0 %g\n" % (X[i], -CENTRES[k]))
        quads = [(model_node(i, k), model_node(i + 1, k), model_node(i + 1, k + 1), model_node(i, k + 1))
                 for i in range(NX - 1) for k in range(NZ - 1)]
        f.write("CELLS %d %d\n" % (len(quads), 5 * len(quads)))
        for q in quads:
            f.write("4 %d %d %d %d\n" % q)
        f.write("CELL_TYPES %d\n" % len(quads))
        f.write("9\n" * len(quads))
        f.write("POINT_DATA %d\nFIELD FieldData 1\nResistivity 5 %d double\n" % (NX * NZ, NX * NZ))
        for _ in range(NX * NZ):
            f.write("50 50 -1 1 1\n")


def write_constraints():
    pairs = []
    for i in range(NX):
        for k in range(NZ - 1):
            pairs.append((model_node(i, k), model_node(i, k + 1), 1.0))
    for i in range(NX - 1):
        for k in range(NZ):
            pairs.append((model_node(i, k), model_node(i + 1, k), 0.3))
    with open("constraint.vtk", "w") as f:
        f.write("# vtk DataFile Version 3.0\nconstraints of model.vtk\n")
        f.write("ASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS %d double\n" % (NX * NZ))
        for i in range(NX):
            for k in range(NZ):
                f.write("%g 0 %g\n" % (X[i], -CENTRES[k]))
        f.write("CELLS %d %d\n" % (len(pairs), 3 * len(pairs)))
        for a, b, _ in pairs:
            f.write("2 %d %d\n" % (a, b))
        f.write("CELL_TYPES %d\n" % len(pairs))
        f.write("3\n" * len(pairs))
        f.write("CELL_DATA %d\nFIELD FieldData 1\nConstraints 9 %d double\n" % (len(pairs), len(pairs)))
        # Std, NormID, ConstrType, ModelMeshID1, NodeID1, ParID1, ModelMeshID2, NodeID2, ParID2
        for a, b, s in pairs:
            f.write("%g 1 1 1 %d 1 1 %d 1\n" % (s, a + 1, b + 1))


def write_forward():
    points, cells = [], []
    for x in X:
        points.append((x, 0.0, 0.0))  # the surface point, just before the column's corners
        base = len(points)
        for z in TOPS:
            for dx, dy in ((-5, -5), (5, -5), (-5, 5), (5, 5)):
                points.append((x + dx, dy, -z))
        for k in range(NZ):
            top = [base + 4 * k + c for c in range(4)]
            bottom = [base + 4 * (k + 1) + c for c in range(4)]
            cells.append(bottom + top)  # voxel order: z rising from vertex 1 to vertex 5
    with open("forward.vtk", "w") as f:
        f.write("# vtk DataFile Version 3.0\nfive soundings of 16 layers\n")
        f.write("ASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS %d double\n" % len(points))
        for p in points:
            f.write("%g %g %g\n" % p)
        f.write("CELLS %d %d\n" % (len(cells), 9 * len(cells)))
        for c in cells:
            f.write("8 " + " ".join(str(v) for v in c) + "\n")
        f.write("CELL_TYPES %d\n" % len(cells))
        f.write("11\n" * len(cells))
        f.write("CELL_DATA %d\nFIELD FieldData 1\nOneDModel 2 %d int\n" % (len(cells), len(cells)))
        for j in range(len(cells)):
            sounding = j // NZ
            f.write("%d %d\n" % (sounding + 1, sounding * NZ + 1))


write_model()
write_constraints()
write_forward()
