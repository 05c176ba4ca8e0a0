#!/usr/bin/env bash
# Checks that the areas call only downwards: every file under src/<area>/ and
# tests/<area>/ includes headers of its own area or of areas below it, and inside
# an area with sub-areas a file includes nothing of a later sub-area. Prints each
# offending include with its file and line and exits 1; prints one line and exits
# 0 when the tree is clean.
set -euo pipefail
cd "$(dirname "$0")/.."

# Areas bottom to top; areas joined by "," stand side by side and include none
# of each other. CMakeLists.txt lists the same areas in the same order.
levels="driver numerics sparse model offload forward electrical,mrs,swd,sheets,tem3d job inversion voxel app"
# Sub-areas bottom to top, "area:first,second,...": a file under one of them
# includes nothing under a later one. Files at the area's top folder may include
# any of them.
subareas="forward:transforms,kernels"

# Index of an area in $levels (peers share one), -1 when it is none.
level_of() {
  local i=0 group
  for group in $levels; do
    case ",$group," in *",$1,"*) echo "$i"; return ;; esac
    i=$((i + 1))
  done
  echo -1
}

# Index of sub-area $2 of area $1, -1 when it is none.
sublevel_of() {
  local entry i=0 sub IFS=' '
  for entry in $subareas; do
    [ "${entry%%:*}" = "$1" ] || continue
    IFS=,
    for sub in ${entry#*:}; do
      [ "$sub" = "$2" ] && { echo "$i"; return; }
      i=$((i + 1))
    done
  done
  echo -1
}

# A relative path with "." and ".." segments resolved.
normalise() {
  local IFS=/ part
  local -a out=()
  for part in $1; do
    case $part in
      "" | .) ;;
      ..) [ ${#out[@]} -gt 0 ] && unset 'out[${#out[@]}-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  echo "${out[*]}"
}

# The file a quoted include names, searched as the compiler does: beside the
# including file, then in src/ and tests/ (a header that does not exist counts
# as under src/).
resolve() {
  local from_dir=$1 name=$2 candidate
  for candidate in "$from_dir/$name" "src/$name" "tests/$name"; do
    if [ -f "$candidate" ]; then
      normalise "$candidate"
      return
    fi
  done
  normalise "src/$name"
}

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# The CMake area list must be the same order.
# The items of "set(NAME item ...)" in CMakeLists.txt, over one or more lines.
cmake_list() {
  awk -v key="set($1 " 'index($0, key) { on = 1; $0 = substr($0, index($0, key) + length(key)) }
    on { end = index($0, ")"); if (end) $0 = substr($0, 1, end - 1); printf "%s ", $0; if (end) exit }' \
    CMakeLists.txt | xargs
}
cmake_areas=$(cmake_list TERRASOND_AREAS)
cmake_peers=$(cmake_list TERRASOND_PEER_AREAS)
want_areas=$(echo "$levels" | tr ',' ' ')
want_peers=$(for g in $levels; do case $g in *,*) echo "$g" | tr ',' ' ' ;; esac; done | xargs)
[ "$cmake_areas" = "$want_areas" ] ||
  fail "CMakeLists.txt: TERRASOND_AREAS is \"$cmake_areas\", the include order is \"$want_areas\""
[ "$cmake_peers" = "$want_peers" ] ||
  fail "CMakeLists.txt: TERRASOND_PEER_AREAS is \"$cmake_peers\", the side-by-side areas are \"$want_peers\""

# Every folder under src/ is an area of the order.
for dir in src/*/; do
  area=$(basename "$dir")
  [ "$(level_of "$area")" -ge 0 ] || fail "src/$area/: not an area of the order ($want_areas)"
done

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  name=${rest#*\"}
  name=${name%%\"*}
  IFS=/ read -r _ area sub _ <<<"$file"
  lf=$(level_of "$area")
  [ "$lf" -ge 0 ] || continue  # src/main.cpp, tests/support/
  target=$(resolve "$(dirname "$file")" "$name")
  IFS=/ read -r _ tarea tsub tleaf <<<"$target"
  lt=$(level_of "$tarea")
  [ "$lt" -ge 0 ] || continue
  where="$file:$line: #include \"$name\""
  if [ "$lt" -gt "$lf" ]; then
    fail "$where: area $tarea is above $area"
  elif [ "$lt" -eq "$lf" ] && [ "$tarea" != "$area" ]; then
    fail "$where: areas $tarea and $area stand side by side"
  elif [ "$tarea" = "$area" ] && [ "${file#*/*/*/}" != "$file" ] && [ -n "$tleaf" ]; then
    sf=$(sublevel_of "$area" "$sub")
    st=$(sublevel_of "$area" "$tsub")
    if [ "$sf" -ge 0 ] && [ "$st" -gt "$sf" ]; then
      fail "$where: $area/$tsub/ is above $area/$sub/"
    fi
  fi
done < <(grep -rnoE --include='*.cpp' --include='*.hpp' --include='*.h' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' src tests)

if [ "$failures" -gt 0 ]; then
  echo "check-includes: $failures finding(s) against the area order (bottom to top: $levels)"
  exit 1
fi
echo "check-includes: every include keeps the area order"
