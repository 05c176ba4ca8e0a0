#!/usr/bin/env bash
# Checks that the areas include only downwards, installs what is missing,
# builds the presets and runs every test in each: release, asan (address and
# undefined behaviour, GCC) and tsan (threads, clang with the LLVM OpenMP run
# time and its archer tool, so that ThreadSanitizer sees the OpenMP
# synchronisation). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== include check"
bash scripts/check-includes.sh

echo "=== format check"
bash scripts/check-format.sh

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in release asan tsan; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs"
done
