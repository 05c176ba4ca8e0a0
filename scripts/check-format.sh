#!/usr/bin/env bash
# Checks the C++ sources against .clang-format: lists the files whose layout
# differs and exits non-zero when there are any. With --fix, formats those files
# in place instead. Generated tables keep the layout of their generator.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then bash scripts/install-deps.sh; fi

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; fi

exclude='^src/forward/transforms/filter_tables\.cpp$'
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' | grep -Ev "$exclude")
else
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.hpp' -o -name '*.h' | sort |
                         grep -Ev "$exclude")
fi

unformatted=()
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    unformatted+=("$f")
  fi
done

if [ ${#unformatted[@]} -eq 0 ]; then
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi
if [ $fix -eq 1 ]; then
  clang-format --style=file -i "${unformatted[@]}"
  echo "check-format: formatted ${#unformatted[@]} files"
  exit 0
fi
echo "check-format: ${#unformatted[@]} of ${#files[@]} files need formatting:"
printf '  %s\n' "${unformatted[@]}"
exit 1
