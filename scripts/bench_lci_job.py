#!/usr/bin/env python3
"""Writes the laterally constrained inversion benchmark job for N soundings.

Usage: bench_lci_job.py N DIR [NCPUS]
       bench_lci_job.py --noise N DIR


In DIR: the central-loop sounding template (20 m loop, dB/dt in 20 gates from
10 us to 7 ms) once per sounding (sNNNNN.tem), the true model of a smoothly
varying three-layer earth with its forward-only settings (truemodel.mod,
truemodel.con), and the inversion
job (job.mod: a 30-layer smooth start model of 50 ohm-m with fixed thicknesses,
vertical and lateral constraints, 10 iterations; job.con: NCPUS threads, also
for the regions of the lower count NCPUsLow such as the coupled analysis'
sparse inverse, the coupled analysis and the depth of investigation). The soundings lie 25 m apart.
With --noise: the forward responses truemodelNNNNN.fwr in DIR, with 3 % Gaussian
noise of a fixed seed (every run inverts the same data), as the soundings
sNNNNN.tem.
"""
import math
import os
import random
import sys

SPACING = 25.0  # m between soundings
NLAYERS = 30  # layers of the inversion model
ITERATIONS = 10
VERTICAL = 2.0  # vertical constraint factor of the smooth model
LATERAL = 1.3  # lateral constraint factor
START = 50.0  # ohm-m
FIRST_DEPTH, LAST_DEPTH = 2.0, 300.0  # m, first and last layer boundary
FIXED = 0.001  # a-priori STD that keeps a thickness fixed
NOISE = 0.03  # relative Gaussian noise of the data
SEED = 20261219

TEMPLATE = """Central loop sounding {n}
  14   3                      !SourceType, Field Polar (Hx=1....Ez=6)
         0.00         0.00         0.00         0.00         0.00         0.00 !Tx X, Y, Z, Rx X, Y, Z
    20.00     0.00            !Tx LoopR, Tx-Rx sep.
   3   3   3                  !Inp/out: Inp, Out, Inv (0->H,1->dH/dt,2->B,3->dB/dt,4->rhoa
   3   1                      !WaveFormType: 0->step,1->imp.,3->user def. d/dt, NWaveForms
   1 -1.000E-05  0.000E+00  1.00  0.00 !NSubWaves, T0_1,T1_1,A0_1,A1_1, .. ,T0_n,T1_n,A0_n,A1_n
   1   0 1.000E+00            !NFilters (0->no filters at all, else 1,2...) UseFrontG(0->no gate, 1->gate),  FrontGScale scale factor
   1   1 3.000E+05     !LP/HP: NCutOff (0->no filter), FOrder(1,NCutOff), FCutOff(1,NCutOff) (Hz)
   0     !LP/HP: NCutOff (0->no filter), FOrder(1,NCutOff), FCutOff(1,NCutOff) (Hz)
"""
GATES = [1e-5 * 10 ** (k * 0.15) for k in range(20)]


def sounding_file(n):
    lines = [TEMPLATE.format(n=n)]
    for t in GATES:
        lines.append(f" {t:.3E}  1.000000E-09 3.00E-02  1  1\n")
    return "".join(lines)


def true_layers(k, n):
    """Resistivities and thicknesses of the true model at sounding k of n."""
    u = 2.0 * math.pi * k / max(n, 1)
    rho = [100.0 * (1.0 + 0.3 * math.sin(u)), 10.0 * (1.0 + 0.3 * math.cos(u)), 300.0]
    thick = [20.0 * (1.0 + 0.2 * math.sin(2.0 * u)), 40.0]
    return rho, thick


def model_block(k, n, rho, thick, std_rho, std_thick, vertical):
    """One model of the file: its lines by the reader's mode 2 (constraints of
    width 2: the vertical constraint, then the lateral one to the next model)."""
    last_model = k == n - 1
    out = [f"{len(rho)} {SPACING * k:.1f} 0 0\n"]

    def line(value, std, last_line, vert):
        fields = [f" {value:.6g}", f"{std:g}"]
        if not last_line:
            fields.append(f"{vert:g}")
        if not last_model:
            fields.append(f"{LATERAL:g}" if vert != 99 else "99")
        return " ".join(fields) + "\n"

    for i, r in enumerate(rho):
        out.append(line(r, std_rho, i == len(rho) - 1, vertical))
    for i, t in enumerate(thick):
        out.append(line(t, std_thick, i == len(thick) - 1, 99))
    out.append(" -1 -1\n" * len(thick))  # no depth priors on the boundaries
    return "".join(out)


def add_noise(n, folder):
    """The forward responses with noise as the soundings: the header lines as
    they are, then per gate time, value (times 1 + NOISE g), STD and flags."""
    rng = random.Random(SEED)
    header = TEMPLATE.count("\n")
    for k in range(1, n + 1):
        with open(os.path.join(folder, f"truemodel{k:05d}.fwr")) as f:
            lines = f.readlines()
        out = lines[:header]
        for line in lines[header:]:
            fields = line.split()
            if len(fields) < 3:
                out.append(line)
                continue
            value = float(fields[1]) * (1.0 + NOISE * rng.gauss(0.0, 1.0))
            out.append(f" {fields[0]}  {value:.6E} {NOISE:.2E}  " + "  ".join(fields[3:]) + "\n")
        with open(os.path.join(folder, f"s{k:05d}.tem"), "w") as f:
            f.writelines(out)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--noise":
        add_noise(int(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    n = int(sys.argv[1])
    folder = sys.argv[2]
    ncpus = int(sys.argv[3]) if len(sys.argv) == 4 else os.cpu_count()
    if n < 2:
        sys.exit("bench_lci_job.py: N must be at least 2")
    os.makedirs(folder, exist_ok=True)
    names = [f"s{k + 1:05d}.tem" for k in range(n)]
    for k, name in enumerate(names):
        with open(os.path.join(folder, name), "w") as f:
            f.write(sounding_file(k + 1))

    def header(title, iterations):
        rows = "".join(f"{k + 1} 1 {name}\n" for k, name in enumerate(names))
        return f"{title}\n{n} 2\n{rows}{iterations}\n"

    with open(os.path.join(folder, "truemodel.mod"), "w") as f:
        f.write(header(f"{n} soundings of a smoothly varying three-layer earth: true model", -1))
        for k in range(n):
            rho, thick = true_layers(k, n)
            f.write(model_block(k, n, rho, thick, -1, -1, 99))
    with open(os.path.join(folder, "truemodel.con"), "w") as f:
        f.write(f"[TerrasondSettings]\nOutputGen = 1\nAddNoise2Scr = 0\nNCPUs = {ncpus}\n")

    # Thicknesses growing by one factor from FIRST_DEPTH, summing to LAST_DEPTH.
    lo, hi = 1.0, 2.0
    for _ in range(100):
        q = 0.5 * (lo + hi)
        if FIRST_DEPTH * (q ** (NLAYERS - 1) - 1.0) / (q - 1.0) > LAST_DEPTH:
            hi = q
        else:
            lo = q
    thick = [FIRST_DEPTH * q**i for i in range(NLAYERS - 1)]
    with open(os.path.join(folder, "job.mod"), "w") as f:
        f.write(header(f"{n} soundings, {NLAYERS}-layer smooth laterally constrained inversion", ITERATIONS))
        for k in range(n):
            f.write(model_block(k, n, [START] * NLAYERS, thick, -1, FIXED, VERTICAL))
    with open(os.path.join(folder, "job.con"), "w") as f:
        f.write(f"[TerrasondSettings]\nOutputGen = 1\nNCPUs = {ncpus}\nNCPUsLow = {ncpus}\nCalcAnalysis = 1\nDOI = 1\n")


if __name__ == "__main__":
    main()
