#!/usr/bin/env bash
# Checks that the plug-in's folders include one another in one direction only.
# From the top:
#
#   gegl/      the GEGL operation, a third host adapter beside host/
#   frei0r/    the frei0r filter, a second host adapter beside host/
#   host/      entry point, parameters, render commands
#   render/    preparing the render context, parallel rows
#   output/    row renderers, grain, wear, tint
#   halftone/  lattice, cell cache, tone sampling, shapes and tables, wave, hash
#   records/   shared records and helpers (settings, render context, float to int)
#   valuetext/ control values as text (shared with the command)
#   hostapi/   our declarations of the host interface
#
# A file may include files of its own folder and of the folders below it,
# never of a folder above it, and never anything else of this repository
# (the command, the simulated host, tests). Includes that resolve to no file
# here (the system's, or the vendor SDK's) are not checked.
#
#   bash scripts/check-layers.sh    # prints every include that runs back up
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

layers=(gegl frei0r host render output halftone records valuetext hostapi)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

failures=0
for layer in "${layers[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r -d '' file; do
    dir=$(dirname "$file")
    line_no=0
    while IFS= read -r line; do
      line_no=$((line_no + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
      name=${BASH_REMATCH[1]}
      # As the compiler looks: beside the including file, then from the root.
      target=""
      for candidate in "$dir/$name" "$name"; do
        if [ -f "$candidate" ]; then
          target=$(realpath -m --relative-to="$root" "$candidate")
          break
        fi
      done
      [ -n "$target" ] || continue
      folder=${target%%/*}
      if [ "$folder" = "$target" ] || [ -z "${rank[$folder]+x}" ]; then
        echo "$file:$line_no: includes $target, outside the plug-in's layers" >&2
        failures=$((failures + 1))
      elif [ "${rank[$folder]}" -lt "${rank[$layer]}" ]; then
        echo "$file:$line_no: $layer/ includes $target, a folder above it" >&2
        failures=$((failures + 1))
      fi
    done < "$file"
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print0 | sort -z)
done

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) against the direction ${layers[*]}" >&2
  exit 1
fi
echo "check-layers: every include runs down (${layers[*]})"
