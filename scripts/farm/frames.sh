# Frame-number patterns in shell, as the dotweaver command reads them: a run
# of "#" (zero-padded to its length) or one printf field "%d" / "%0Nd".
# Sourced by the farm scripts.

# frame_path PATTERN NUMBER: the file name of one frame.
frame_path() {
  local pattern=$1 n=$2
  if [[ $pattern =~ ^([^#]*)(#+)([^#]*)$ ]]; then
    printf '%s%0*d%s\n' "${BASH_REMATCH[1]}" "${#BASH_REMATCH[2]}" "$n" "${BASH_REMATCH[3]}"
  elif [[ $pattern =~ ^([^%]*)%(0?)([0-9]*)d([^%]*)$ ]]; then
    printf '%s%0*d%s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]:-0}" "$n" "${BASH_REMATCH[4]}"
  else
    echo "frames: $pattern: expected one frame-number field (shot.####.png or shot.%04d.png)" >&2
    return 2
  fi
}

# printf_pattern PATTERN: the same pattern as ffmpeg's image reader takes it
# (%0Nd, any other "%" doubled).
printf_pattern() {
  local pattern=$1 head tail width
  if [[ $pattern =~ ^([^#]*)(#+)([^#]*)$ ]]; then
    head=${BASH_REMATCH[1]} width=${#BASH_REMATCH[2]} tail=${BASH_REMATCH[3]}
  elif [[ $pattern =~ ^([^%]*)%(0?)([0-9]*)d([^%]*)$ ]]; then
    head=${BASH_REMATCH[1]} width=${BASH_REMATCH[3]:-0} tail=${BASH_REMATCH[4]}
  else
    return 2
  fi
  head=${head//%/%%} tail=${tail//%/%%}
  if [ "$width" -gt 1 ]; then printf '%s%%0%dd%s\n' "$head" "$width" "$tail"
  else printf '%s%%d%s\n' "$head" "$tail"; fi
}

# parse_range A-B: sets RANGE_FIRST and RANGE_LAST.
parse_range() {
  if [[ $1 =~ ^([0-9]+)-([0-9]+)$ ]] && [ "$((10#${BASH_REMATCH[1]}))" -le "$((10#${BASH_REMATCH[2]}))" ]; then
    RANGE_FIRST=$((10#${BASH_REMATCH[1]})) RANGE_LAST=$((10#${BASH_REMATCH[2]}))
  elif [[ $1 =~ ^([0-9]+)$ ]]; then
    RANGE_FIRST=$((10#$1)) RANGE_LAST=$((10#$1))
  else
    echo "frames: $1: expected a frame range FIRST-LAST (e.g. 1-240)" >&2
    return 2
  fi
}
