#!/usr/bin/env bash
# Times the laterally constrained inversion of N central-loop soundings (default
# 1000) as a user runs it: writes the job (scripts/bench_lci_job.py), makes the
# data by a forward-only run of the true model and 3 % noise of a fixed seed
# (every run inverts the same data), inverts them with
# a 30-layer smooth model on all cores (NCPUS to change), and prints the wall
# time, the time per iteration, the shares of Jacobian, step and analysis from
# the ".log" and the peak memory. Not a test.
#   scripts/bench-lci.sh [N] [work folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"
work="${2:-$(mktemp -d)}"
exe="${TERRASOND:-$root/build/release/terrasond}"
ncpus="${NCPUS:-$(nproc)}"
[ -x "$exe" ] || { echo "bench-lci: no executable $exe (build the release preset first)" >&2; exit 1; }

python3 "$root/scripts/bench_lci_job.py" "$n" "$work" "$ncpus"
cd "$work"
"$exe" truemodel.mod truemodel.con >/dev/null
python3 "$root/scripts/bench_lci_job.py" --noise "$n" "$work"

/usr/bin/time -v -o time.txt "$exe" job.mod job.con >/dev/null
wall=$(awk -F': ' '/Elapsed \(wall clock\)/{print $2}' time.txt)
rss=$(awk -F': ' '/Maximum resident set size/{printf "%.0f MB", $2 / 1024}' time.txt)
awk -v n="$n" -v cpus="$ncpus" -v wall="$wall" -v rss="$rss" '
  /Single side derivatives - computation time:/ { jac += $(NF - 4) }
  /Forward response, new model parameters - computation time:/ { fwd += $(NF - 4) }
  /System solved in/ { gsub(",", "", $(NF - 1)); solve += $(NF - 1) }
  /-> Iteration time:/ { ite += $(NF - 1); nite++ }
  /Coupled .* computation time:/ { ana += $(NF - 1) }
  /Calculating DOI/ { doi = 1 }
  doi && /- computation time:/ { doit += $(NF - 4); doi = 0 }
  /Total runtime/ { total = $(NF - 1) }
  END {
    printf "soundings %d, threads %d: wall %s, peak memory %s\n", n, cpus, wall, rss
    printf "iterations %d, %.2f s each (log total %.1f s)\n", nite, nite ? ite / nite : 0, total
    if (total > 0)
      printf "Jacobian %.1f s (%.0f %%), step forwards %.1f s (%.0f %%), solves %.2f s, analysis %.1f s, DOI %.1f s\n",
             jac, 100 * jac / total, fwd, 100 * fwd / total, solve, ana, doit
  }' job.log
echo "job and logs in $work"
