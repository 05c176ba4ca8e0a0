#!/usr/bin/env python3
"""Writes the files of the tem3d-block example:

grid.3df            the 3D grid template: 10 m cells over +-65 m in x and y
                    and +-100 m in z (z = 0 the ground surface, air above),
                    widened by a factor 2 per cell out to at least 1.5 km.
forward.mod         the 3D forward mesh: one sounding at (0, 0, 0) inside a
                    survey rectangle of 20 x 20 m, its template grid.3df.
block.vtk           a regular model mesh of 13 x 13 x 10 nodes at the centres
                    of the grid's core cells (x, y -60 .. 60 m, depths 5 ..
                    95 m): 10 ohm-m in the block |x|, |y| < 45 m, 30 to 80 m
                    deep, 100 ohm-m elsewhere.
halfspace.vtk       the same mesh at 100 ohm-m everywhere (the twin).
constraint.vtk      the vertical constraints of the model mesh.
loop.tem            the sounding: a 100 m square loop (source type 72) on the
                    ground, the z receiver at its centre, 10 gates from 0.04
                    to 3.2 ms.

Run it in this folder: python3 make_files.py
"""

XY = [-60.0 + 10.0 * k for k in range(13)]
DEPTHS = [5.0 + 10.0 * k for k in range(10)]


def line(values):
    return " ".join("%.6g" % v for v in values) + "\n"


def padded(core):
    nodes, width, edge = list(core), 10.0, core[-1]
    while edge < 1500.0:
        width *= 2.0
        edge += width
        nodes = [-edge] + nodes + [edge]
    return nodes


def write_template():
    x = padded([-65.0 + 10.0 * k for k in range(14)])
    z = padded([-100.0 + 10.0 * k for k in range(21)])
    with open("grid.3df", "w") as f:
        f.write("'one grid of 10 m core cells'\n%d %d %d\n" % (len(x), len(x), len(z)))
        f.write(line(x) + line(x) + line(z))


def points():
    # The level fastest, then x, then y.
    return [(x, y, -d) for y in XY for x in XY for d in DEPTHS]


def write_mesh(name, block):
    p = points()
    with open(name, "w") as f:
        f.write("# vtk DataFile Version 3.0\n13 13 10 0 0 0 0\nASCII\nDATASET UNSTRUCTURED_GRID\n")
        f.write("POINTS %d double\n" % len(p) + "".join(line(q) for q in p))
        f.write("CELLS 0 0\nCELL_TYPES 0\n")
        f.write("POINT_DATA %d\nFIELD FieldData 1\nResistivity 5 %d double\n" % (len(p), len(p)))
        for x, y, z in p:
            rho = 10 if block and abs(x) < 45 and abs(y) < 45 and 30 < -z < 80 else 100
            f.write("%d %d -1 1 1\n" % (rho, rho))


def write_constraints():
    p = points()
    pairs = [(n, n + 1) for n in range(len(p)) if (n + 1) % len(DEPTHS) != 0]
    with open("constraint.vtk", "w") as f:
        f.write("# vtk DataFile Version 3.0\nconstraints of the model mesh\nASCII\nDATASET UNSTRUCTURED_GRID\n")
        f.write("POINTS %d double\n" % len(p) + "".join(line(q) for q in p))
        f.write("CELLS %d %d\n" % (len(pairs), 3 * len(pairs)) + "".join("2 %d %d\n" % q for q in pairs))
        f.write("CELL_TYPES %d\n" % len(pairs) + "3\n" * len(pairs))
        f.write("CELL_DATA %d\nFIELD FieldData 1\nConstraints 9 %d double\n" % (len(pairs), len(pairs)))
        # Std, NormID, ConstrType, ModelMeshID1, NodeID1, ParID1, ModelMeshID2, NodeID2, ParID2
        f.write("".join("1 1 1 1 %d 1 1 %d 1\n" % (a + 1, b + 1) for a, b in pairs))


def write_forward():
    with open("forward.mod", "w") as f:
        # DeltaX DeltaY theta name NormIDs(3) X0 Y0 Lx Ly settings-file
        f.write("1 1 0 'block' 1 1 1 -10 -10 20 20 grid.3df\n")
        f.write("1\n1 1 loop.tem\n-1\n1 0 0 0\n100\n")


def write_data():
    with open("loop.tem", "w") as f:
        f.write("100 m square loop, z receiver at its centre\n")
        f.write("  72   3                      !SourceType, Field Polar (Hx=1....Ez=6)\n")
        f.write("  0 0 0 0 0 0                !Tx X, Y, Z, Rx X, Y, Z\n")
        f.write("  5 10000                    !Tx NWires, loop area (m2)\n")
        for x, y in ((-50, -50), (50, -50), (50, 50), (-50, 50), (-50, -50)):
            f.write("  %d %d\n" % (x, y))
        f.write("   3   3   3                  !Inp/out: Inp, Out, Inv (0->H,1->dH/dt,2->B,3->dB/dt,4->rhoa\n")
        f.write("   3   1                      !WaveFormType, NWaveForms\n")
        f.write("   1 -1.000E-05  0.000E+00  1.00  0.00 !NSubWaves, T0_1,T1_1,A0_1,A1_1\n")
        f.write("   1   0 1.000E+00            !NFilters, UseFrontG, FrontGScale\n")
        f.write("   1   1 3.000E+05     !LP: NCutOff, FOrder, FCutOff (Hz)\n")
        f.write("   0     !HP: NCutOff\n")
        for k in range(10):
            f.write(" %.4E  1.000000E-09 3.00E-02  1  1\n" % (10.0 ** (-4.4 + 0.2 * k)))


write_template()
write_mesh("block.vtk", True)
write_mesh("halfspace.vtk", False)
write_constraints()
write_forward()
write_data()
