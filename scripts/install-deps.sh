#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

# clang with the LLVM OpenMP run time (libomp-dev, which ships the archer tool)
# and the compiler-rt sanitizer libraries build the ThreadSanitizer preset;
# clang-format checks the layout of the sources; VTK's Python module and numpy
# read the voxel mesh files and exports back in their tests.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
          libopenblas-dev liblapack-dev libsuitesparse-dev
          clang libomp-dev libclang-rt-dev clang-format python3-vtk9 python3-numpy)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
