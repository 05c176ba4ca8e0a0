#!/usr/bin/env python3
"""Writes the files of the voxel-tem3d example:

grid.3df        the 3D grid template: 10 m cells over +-20 m in x, y and z
                (z = 0 the ground surface, air above), widened by a factor
                1.5 per cell out to at least 1.5 km (25 nodes per axis).
forward.mod     the 3D forward mesh: one sounding at (0, 0, 0) inside a
                survey rectangle of 20 x 20 m, its grid template grid.3df.
model.vtk       a regular model mesh of 2 x 2 x 2 nodes around the sounding,
                100 ohm-m, no prior (nearest neighbour fills the ground).
constraint.vtk  the four vertical constraints of the model mesh.
loop.tem        the sounding: a 40 m square loop (source type 72) on the
                ground, the z receiver at its centre, 16 gates from 0.1 to
                3 ms; as data the late-time dB/dt of the equal-area circular
                loop over 100 ohm-m (3 % deviation).
halfspace.mod   the same data file on a one-layer model of 100 ohm-m, for
                the 1D forward response of the same sounding.

Run it in this folder: python3 make_files.py
"""

CORE, CELL, FACTOR, REACH = 20.0, 10.0, 1.5, 1500.0


def axis():
    nodes = [-CORE + CELL * k for k in range(int(2 * CORE / CELL) + 1)]
    width, edge = CELL, CORE
    while edge < REACH:
        width *= FACTOR
        edge += width
        nodes = [-edge] + nodes + [edge]
    return nodes


def line(values):
    return " ".join("%.6g" % v for v in values) + "\n"


def write_template():
    a = axis()
    with open("grid.3df", "w") as f:
        f.write("'one grid of 10 m core cells'\n%d %d %d\n" % (len(a), len(a), len(a)))
        for _ in range(3):
            f.write(line(a))


def write_forward():
    with open("forward.mod", "w") as f:
        # DeltaX DeltaY theta name NormIDs(3) X0 Y0 Lx Ly settings-file
        f.write("1 1 0 'halfspace' 1 1 1 -10 -10 20 20 grid.3df\n")
        f.write("1\n1 1 loop.tem\n-1\n1 0 0 0\n100\n")


def write_model():
    # A regular mesh (connectivity 1) of 2 x 2 x 2 nodes, the level fastest,
    # then x, then y; the nearest node gives every ground cell its value.
    xs, ys, zs = (-100.0, 100.0), (-100.0, 100.0), (-10.0, -200.0)
    points = [(x, y, z) for y in ys for x in xs for z in zs]
    pairs = [(n, n + 1) for n in range(0, 8, 2)]
    head = "ASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 8 double\n" + "".join(line(p) for p in points)
    with open("model.vtk", "w") as f:
        f.write("# vtk DataFile Version 3.0\n2 2 2 0 0 0 0\n" + head)
        f.write("CELLS 0 0\nCELL_TYPES 0\n")
        f.write("POINT_DATA 8\nFIELD FieldData 1\nResistivity 5 8 double\n" + "100 100 -1 1 1\n" * 8)
    with open("constraint.vtk", "w") as f:
        f.write("# vtk DataFile Version 3.0\nconstraints of model.vtk\n" + head)
        f.write("CELLS 4 12\n" + "".join("2 %d %d\n" % p for p in pairs) + "CELL_TYPES 4\n" + "3\n" * 4)
        f.write("CELL_DATA 4\nFIELD FieldData 1\nConstraints 9 4 double\n")
        # Std, NormID, ConstrType, ModelMeshID1, NodeID1, ParID1, ModelMeshID2, NodeID2, ParID2
        f.write("".join("1 1 1 1 %d 1 1 %d 1\n" % (a + 1, b + 1) for a, b in pairs))


def write_data():
    from math import pi, sqrt
    mu0, sigma, radius2 = 4e-7 * pi, 0.01, 1600.0 / pi
    with open("loop.tem", "w") as f:
        f.write("40 m square loop, z receiver at its centre\n")
        f.write("  72   3                      !SourceType, Field Polar (Hx=1....Ez=6)\n")
        f.write("  0 0 0 0 0 0                !Tx X, Y, Z, Rx X, Y, Z\n")
        f.write("  5 1600                     !Tx NWires, loop area (m2)\n")
        for x, y in ((-20, -20), (20, -20), (20, 20), (-20, 20), (-20, -20)):
            f.write("  %d %d\n" % (x, y))
        f.write("   3   3   3                  !Inp/out: Inp, Out, Inv (0->H,1->dH/dt,2->B,3->dB/dt,4->rhoa\n")
        f.write("   3   1                      !WaveFormType, NWaveForms\n")
        f.write("   1 -1.000E-05  0.000E+00  1.00  0.00 !NSubWaves, T0_1,T1_1,A0_1,A1_1\n")
        f.write("   1   0 1.000E+00            !NFilters, UseFrontG, FrontGScale\n")
        f.write("   1   1 3.000E+05     !LP: NCutOff, FOrder, FCutOff (Hz)\n")
        f.write("   0     !HP: NCutOff\n")
        for k in range(16):
            t = 1e-4 * 30.0 ** (k / 15.0)
            v = sigma ** 1.5 * mu0 ** 2.5 * radius2 / (20.0 * sqrt(pi) * t ** 2.5)
            f.write(" %.4E  %.6E 3.00E-02  1  1\n" % (t, v))


def write_halfspace():
    with open("halfspace.mod", "w") as f:
        f.write("The 100 ohm-m half-space under the loop\n1 1\n1 1 loop.tem\n-1\n1 0 0 0\n 100 -1 1.3\n")


write_template()
write_forward()
write_model()
write_data()
write_halfspace()
