#!/usr/bin/env bash
# Regenerates format_reference.txt with gfortran (needed only to refresh the table).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
gfortran -O0 -o "$tmp/gen" gen_format_reference.f90
"$tmp/gen"
rm -rf "$tmp"
echo "wrote $(wc -l < format_reference.txt) lines to format_reference.txt"
