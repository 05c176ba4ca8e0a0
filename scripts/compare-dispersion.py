#!/usr/bin/env python3
"""Times our fundamental-mode Rayleigh phase-velocity curve against the public
numba code disba (Dunkin's matrices, PhaseDispersion) on the same earths and
frequencies, and prints both times and the largest relative difference of the
phase velocities.

Usage: compare-dispersion.py [--build DIR] [--runs N] [--seed S] [--keep DIR]

Needs disba and numba in the Python that runs it (disba is not a dependency of
the project: `pip install disba`, or put its source on PYTHONPATH), and a
release build: cmake --build --preset release --target terrasond bench_dispersion_curve
Exit status 0, 1 when a phase velocity differs by more than 1e-4 relative,
2 when numpy or disba cannot be imported.

Two earths, 60 frequencies log-spaced from 1 to 100 Hz, one core, CPU times:
- "bench": the earth of bench/dispersion_curve.cpp (Vs 150 to 600 m/s linear,
  nu 0.3, 1800 to 2200 kg/m3, 3 m layers), with the benchmark's time of the
  galloping search (best of its repetitions).
- "random": 20 layers of a fixed seed, velocities rising with depth with two
  low-velocity layers, nu 0.40 to 0.22 with depth, densities from the
  velocities. The benchmark takes no model, so only the run times below.
For both, forward-only runs (best of N, interleaved): the time per curve
added by 20 more soundings of the same curve (the curve with its reading and
writing), and the same less that of 20 more one-frequency soundings (the
files cancel, one frequency's search is left out).
Our velocities are read from the ".fwr" (5 significant digits, so up to 5e-5
relative is its rounding). disba is timed after a warm-up call (numba's
compile), best of N calls. Where disba's module has its Rayleigh secular
function, both curves are also checked against its roots bisected to rounding.
"""
import argparse
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import numpy
except ImportError:  # the interpreter found first may not be the one with numpy
    print("numpy is not importable by %s: run the script with a Python that has numpy and numba" % sys.executable)
    sys.exit(2)

FREQ = numpy.logspace(0.0, 2.0, 60)  # Hz
TOLERANCE = 1e-4  # relative difference reported as a disagreement
SEARCH_TOL = 1e-5  # rad/m, our root search's wavenumber tolerance
SOUNDINGS = 20  # added soundings of the per-curve job timing
FWR_DIGITS = 5  # significant digits of the ".fwr" values


def bench_earth():
    n = 20
    t = numpy.arange(n) / (n - 1)
    return {"vs": 150 + 450 * t, "rho": 1800 + 400 * t, "nu": numpy.full(n, 0.3), "h": numpy.full(n - 1, 3.0)}


def random_earth(seed):
    rng = numpy.random.default_rng(seed)
    n = 20
    vs = numpy.empty(n)
    vs[0] = rng.uniform(140, 180)
    for i in range(1, n):
        vs[i] = vs[i - 1] * rng.uniform(1.03, 1.12)
    for i in (6, 13):  # low-velocity layers
        vs[i] = vs[i - 1] * rng.uniform(0.70, 0.85)
    vs[-1] = max(vs[-1], 1.1 * vs[:-1].max())  # the half-space the fastest
    nu = numpy.clip(0.40 - 0.18 * numpy.arange(n) / (n - 1) + rng.normal(0, 0.01, n), 0.22, 0.42)
    rho = 1600 + 0.8 * vs  # kg/m3, about 1.7 to 2.4 g/cm3
    h = rng.uniform(1.0, 6.0, n - 1)
    return {"vs": vs, "rho": rho, "nu": nu, "h": h}


def vp_of(e):
    nu = e["nu"]
    return e["vs"] * numpy.sqrt((2 - 2 * nu) / (1 - 2 * nu))


def write_job(folder, e, freq, soundings=1):
    """A forward-only type-4 dispersion job of earth e on frequencies freq,
    the same curve in each of its soundings, on one core."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Terrasond.con"), "w") as f:
        f.write("[TerrasondSettings]\nOutputGen = 1\nDOI = 0\nNCPUs = 1\n")
    with open(os.path.join(folder, "a.swd"), "w") as f:
        f.write("phase velocities\n1 1 1\n")
        for fr in freq:
            f.write(" %.12g 300 0.02 1\n" % fr)
    n = len(e["vs"])
    block = ["%d 0 0 0" % n]
    block += [" %.12g -1" % v for v in e["vs"]]
    block += ["%.12g" % v for v in e["rho"]]
    block += ["%.12g" % v for v in e["nu"]]
    block += [" %.12g -1" % v for v in e["h"]]
    block += [" -1 -1"] * (n - 1)  # no depth priors
    lines = ["earth", "%d 0" % soundings] + ["%d 4 a.swd" % (k + 1) for k in range(soundings)] + ["-1"]
    with open(os.path.join(folder, "job.mod"), "w") as f:
        f.write("\n".join(lines + block * soundings) + "\n")


def run_job(exe, folder, env):
    """CPU seconds (user + system) of one run of the job in folder."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run([exe, "job.mod"], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        sys.exit("%s job.mod in %s ended with status %d" % (exe, folder, r.returncode))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def read_fwr(folder):
    values = []
    with open(os.path.join(folder, "job00001.fwr")) as f:
        lines = f.read().splitlines()
    for line in lines[2:]:
        w = line.split()
        if len(w) >= 2:
            values.append(float(w[1]))
    return numpy.array(values)


def ours_by_runs(exe, root, name, e, runs, env):
    """Our curve (m/s) and two per-curve CPU times (ms) from forward runs of
    SOUNDINGS + 1 and of 1 sounding of the same curve (best of runs each):
    "whole", the difference per added sounding (the curve with its reading and
    writing), and "less one", the same with jobs of one frequency subtracted
    (the files' cost cancels, one frequency's search is left out)."""
    jobs = {}
    for label, freq, k in (("60x1", FREQ, 1), ("60xK", FREQ, SOUNDINGS + 1), ("1x1", FREQ[-1:], 1),
                           ("1xK", FREQ[-1:], SOUNDINGS + 1)):
        folder = os.path.join(root, "%s-%s" % (name, label))
        write_job(folder, e, freq, k)
        jobs[label] = folder
    best = dict.fromkeys(jobs, math.inf)
    for _ in range(runs):  # interleaved, so that a change of the machine's load meets every job
        for label, folder in jobs.items():
            best[label] = min(best[label], run_job(exe, folder, env))
    whole = 1e3 * (best["60xK"] - best["60x1"]) / SOUNDINGS
    less_one = 1e3 * ((best["60xK"] - best["60x1"]) - (best["1xK"] - best["1x1"])) / SOUNDINGS
    v = read_fwr(jobs["60x1"])
    if len(v) != len(FREQ):
        sys.exit("%s: %d values in job00001.fwr, %d frequencies" % (jobs["60x1"], len(v), len(FREQ)))
    return v, whole, less_one


def ours_by_bench(exe, env):
    r = subprocess.run(
        [exe, "--benchmark_filter=Galloped", "--benchmark_repetitions=5", "--benchmark_format=csv"],
        env=env, capture_output=True, text=True,
    )
    if r.returncode != 0:
        sys.exit("%s ended with status %d" % (exe, r.returncode))
    best = math.inf
    for line in r.stdout.splitlines():
        w = line.split(",")
        if w[0] == '"BM_DispersionCurveGalloped"':  # the repetitions, not the aggregates
            best = min(best, float(w[3]))  # cpu_time, ms
    return best


def disba_curve(disba, e, runs):
    """disba's phase velocities (m/s) on FREQ and its best CPU time (ms)."""
    km = 1e-3
    thickness = numpy.append(e["h"], 0.0) * km  # the half-space's thickness is not used
    pd = disba.PhaseDispersion(thickness, vp_of(e) * km, e["vs"] * km, e["rho"] * km, algorithm="dunkin")
    order = numpy.argsort(1.0 / FREQ)  # ascending periods
    periods = (1.0 / FREQ)[order]
    pd(periods, mode=0, wave="rayleigh")  # compile
    best = math.inf
    for _ in range(runs):
        t0 = time.process_time()
        curve = pd(periods, mode=0, wave="rayleigh")
        best = min(best, time.process_time() - t0)
    if len(curve.velocity) != len(FREQ):
        sys.exit("disba found %d of %d phase velocities" % (len(curve.velocity), len(FREQ)))
    v = numpy.empty(len(FREQ))
    v[order] = curve.velocity / km
    return v, 1e3 * best


def exact_roots(e, v0):
    """The roots (m/s) next to v0 bisected to rounding on disba's Rayleigh
    secular function, where its module offers one; else None."""
    try:
        from disba._surf96 import dltar4
    except ImportError:
        try:
            from disba._cps._surf96 import dltar4
        except ImportError:
            return None
    km = 1e-3
    d, a, b, rho = numpy.append(e["h"], 0.0) * km, vp_of(e) * km, e["vs"] * km, e["rho"] * km
    out = numpy.empty(len(FREQ))
    try:
        for i, (f, c) in enumerate(zip(FREQ, v0 * km)):
            w = 2 * math.pi * f
            lo, hi = c * (1 - 1e-3), c * (1 + 1e-3)
            flo, fhi = dltar4(w / lo, w, d, a, b, rho, -1), dltar4(w / hi, w, d, a, b, rho, -1)
            if flo * fhi > 0:
                return None
            for _ in range(60):
                m = 0.5 * (lo + hi)
                fm = dltar4(w / m, w, d, a, b, rho, -1)
                if (fm > 0) == (flo > 0):
                    lo, flo = m, fm
                else:
                    hi = m
            out[i] = 0.5 * (lo + hi) / km
    except Exception:  # another version's signature
        return None
    return out


def worst(label, v, ref, digits=None):
    """Prints the largest relative difference of v from ref and the largest
    wavenumber difference beyond the rounding of v to digits significant
    digits; returns the former."""
    rel = numpy.abs(v - ref) / ref
    rounding = 0.5 * 10.0 ** (numpy.floor(numpy.log10(v)) - digits + 1) if digits else 0.0
    dk = 2 * math.pi * FREQ * numpy.maximum(numpy.abs(v - ref) - rounding, 0.0) / (v * ref)
    i, j = int(numpy.argmax(rel)), int(numpy.argmax(dk))
    print("  %-38s %8.2e at %.3f Hz (%.6g against %.6g m/s); |dk| up to %.1e rad/m at %.3f Hz%s"
          % (label, rel[i], FREQ[i], v[i], ref[i], dk[j], FREQ[j],
             " beyond rounding (search tolerance %.0e)" % SEARCH_TOL if digits else ""))
    return rel[i]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    p.add_argument("--runs", type=int, default=20, help="runs of each job and calls of disba (best taken)")
    p.add_argument("--seed", type=int, default=119)
    p.add_argument("--keep", help="write the jobs here and keep them")
    a = p.parse_args()
    try:
        import disba
    except ImportError:
        print("disba is not importable: pip install disba (it needs numba), or put its source on PYTHONPATH")
        return 2
    build = os.path.abspath(a.build)  # the jobs run in their own folders
    exe = os.path.join(build, "terrasond")
    bench = os.path.join(build, "bench_dispersion_curve")
    for f in (exe, bench):
        if not os.access(f, os.X_OK):
            sys.exit("%s not found: cmake --build --preset release --target terrasond bench_dispersion_curve" % f)
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", NUMBA_NUM_THREADS="1")
    root = a.keep or tempfile.mkdtemp(prefix="compare-dispersion-")
    failed = False
    try:
        print("60 frequencies 1-100 Hz, fundamental-mode Rayleigh phase velocity, one core, CPU times; load %s"
              % " ".join("%.1f" % x for x in os.getloadavg()))
        for name, e in (("bench", bench_earth()), ("random", random_earth(a.seed))):
            v, whole, less_one = ours_by_runs(exe, root, name, e, a.runs, env)
            theirs, ms = disba_curve(disba, e, max(a.runs, 20))
            print("\n%s earth (20 layers, Vs %.0f-%.0f m/s)" % (name, e["vs"].min(), e["vs"].max()))
            ours = []
            if name == "bench":
                ours.append(("bench_dispersion_curve Galloped", ours_by_bench(bench, env)))
            ours.append(("per curve in forward runs", whole))
            ours.append(("the same less the 1-frequency jobs", less_one))
            for label, t in ours:
                print("  ours, %-34s %8.3f ms   disba / ours %5.2f" % (label, t, ms / t))
            print("  disba PhaseDispersion (dunkin)           %8.3f ms" % ms)
            if worst("largest relative difference", v, theirs, FWR_DIGITS) > TOLERANCE:
                print("  DIFFERENCE ABOVE %.0e" % TOLERANCE)
                failed = True
            ref = exact_roots(e, theirs)
            if ref is not None:
                worst("ours against the bisected roots", v, ref, FWR_DIGITS)
                worst("disba against the bisected roots", theirs, ref)
    finally:
        if not a.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
