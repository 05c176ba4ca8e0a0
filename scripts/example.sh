#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the example job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

exe="$PWD/build/release/terrasond"
work=$(mktemp -d)
cp -r examples/defaults/. "$work"/
cd "$work"
echo "=== running in $work"
"$exe" help
ls -l "$work"
