#!/usr/bin/env bash
# Checks that the areas include only downwards, installs what is missing, builds
# the release and the sanitizer presets and runs every test in both. Exits
# non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== include check"
bash scripts/check-includes.sh

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in release asan; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== test: $preset"
  ctest --preset "$preset" -j "$jobs"
done
