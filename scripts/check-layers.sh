#!/usr/bin/env bash
# Checks the direction of the tree (docs/architecture.md):
#
# 1. Includes. The plug-in's folders under src/ include one another in one
#    direction only. From the top:
#
#      src/gegl/      the GEGL operation, a host adapter beside plugin/
#      src/frei0r/    the frei0r filter, a host adapter beside plugin/
#      src/plugin/    the EffectMain adapter: entry point, parameters, render commands
#      src/render/    preparing the render context, parallel rows
#      src/rows/      plain and fast row renderers, print texture
#      src/halftone/  lattice, cell cache, tone sampling, shapes and tables, wave, hash
#      src/settings/  the settings record, render context, float to int
#      src/controls/  control values as text (shared with the command)
#      src/hostapi/   our declarations of the host interface
#
#    A file under src/ may include files of its own folder and of the folders
#    below it, never of a folder above it, never tools/ or tests/. A file under
#    tools/ may include src/ and tools/, never tests/. Every include of a file
#    of this repository is written from a folder root (src/, tools/, tests/),
#    never relative to the including file. Includes that resolve to no file
#    here (the system's, or the vendor SDK's) are not checked.
#
# 2. Links. No shipped target (the module Dotweaver, the command dotweaver,
#    the image-file module dotweaver_images, the video module dotweaver_video,
#    the vector module dotweaver_vector, the frei0r filter
#    dotweaver_frei0r) links the checking host of the tests
#    (dotweaver_checking_host), directly or through another library. The
#    build's own dependency graph is read from a configure of the tree
#    (cmake --graphviz) in a scratch folder.
#
#   bash scripts/check-layers.sh    # prints every include or link against the direction
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

layers=(gegl frei0r plugin render rows halftone settings controls hostapi)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
include_roots=(src tools tests)

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# ------------------------------------------------------------------ includes
while IFS=: read -r file line_no line; do
  dir=${file%/*}
  top=${file%%/*}
  [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
  name=${BASH_REMATCH[1]}
  target=""
  for r in "${include_roots[@]}"; do
    if [ -f "$r/$name" ]; then
      target=$r/$name
      break
    fi
  done
  if [ -z "$target" ]; then
    if [ -f "$dir/$name" ]; then
      fail "$file:$line_no: includes \"$name\" relative to itself; write it from a folder root"
    fi
    continue
  fi
  if [[ $name == *..* ]]; then
    fail "$file:$line_no: includes \"$name\"; write it from a folder root without ../"
    continue
  fi
  target_top=${target%%/*}
  case $top in
    src)
      layer=${file#src/}
      layer=${layer%%/*}
      if [ "$target_top" != src ]; then
        fail "$file:$line_no: src/ includes $target; nothing shipped in the plug-in includes $target_top/"
        continue
      fi
      target_layer=${target#src/}
      target_layer=${target_layer%%/*}
      if [ -z "${rank[$layer]+x}" ] || [ -z "${rank[$target_layer]+x}" ]; then
        fail "$file:$line_no: includes $target, outside the plug-in's layers (${layers[*]})"
      elif [ "${rank[$target_layer]}" -lt "${rank[$layer]}" ]; then
        fail "$file:$line_no: src/$layer/ includes $target, a folder above it"
      fi
      ;;
    tools)
      if [ "$target_top" = tests ]; then
        fail "$file:$line_no: tools/ includes $target; the tools never include tests/"
      fi
      ;;
  esac
done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.inc' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src tools tests bench | sort)

# ------------------------------------------------------------------ links
shipped=(Dotweaver dotweaver dotweaver_images dotweaver_video dotweaver_vector dotweaver_frei0r dotweaver_gegl)
checking_host=dotweaver_checking_host
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! cmake -S "$root" -B "$scratch" -DDOTWEAVER_BUILD_BENCH=OFF -DDOTWEAVER_BUILD_TESTS=ON \
     "--graphviz=$scratch/deps.dot" > "$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  fail "check-layers: the tree does not configure, so its links cannot be checked"
else
  # Edges as the graph writes them: "nodeA" -> "nodeB" ... // from -> to
  sed -n 's|.*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$scratch/deps.dot" > "$scratch/edges"
  if ! grep -q "^dotweaver_runner " "$scratch/edges" && ! grep -q " dotweaver_runner$" "$scratch/edges"; then
    fail "check-layers: no link of the runner in the build's graph; the link check reads nothing"
  fi
  if ! grep -q "\"$checking_host\"" "$scratch/deps.dot"; then
    fail "check-layers: no target $checking_host in the build; the link check would prove nothing"
  fi
  for target in "${shipped[@]}"; do
    # Everything the target links, followed through every library.
    declare -A seen=()
    queue=("$target")
    path_to=()
    declare -A via=()
    while [ "${#queue[@]}" -gt 0 ]; do
      current=${queue[0]}
      queue=("${queue[@]:1}")
      while read -r from to; do
        [ "$from" = "$current" ] || continue
        [ -z "${seen[$to]+x}" ] || continue
        seen[$to]=1
        via[$to]=$current
        queue+=("$to")
      done < "$scratch/edges"
    done
    if [ -n "${seen[$checking_host]+x}" ]; then
      chain=$checking_host
      node=$checking_host
      while [ "${via[$node]}" != "$target" ]; do
        node=${via[$node]}
        chain="$node -> $chain"
      done
      fail "check-layers: the shipped target $target links the checking host ($target -> $chain)"
    fi
    unset seen via
  done
fi

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) or link(s) against the direction" >&2
  exit 1
fi
echo "check-layers: every include runs down (src/: ${layers[*]}; tools/ over src/; tests/ over both), and no shipped target (${shipped[*]}) links $checking_host"
