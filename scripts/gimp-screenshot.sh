#!/usr/bin/env bash
# GIMP with the GEGL operation, under a virtual X server: installs the built
# module for a throwaway user (~/.local/share/gegl-0.4/plug-ins of a
# temporary HOME), opens a picture, applies dotweaver:halftone from
# Tools -> GEGL Operation and takes screenshots of the steps. Not part of the
# test suite (it drives the GUI by keystrokes and waits on a slow start).
#
#   bash scripts/gimp-screenshot.sh [build-folder] [output-folder]
#
# Writes OUTPUT/1-opened.png, 2-gegl-tool.png, 2b-operation-list.png,
# 3-dotweaver-dialog.png and 4-applied.png (default OUTPUT:
# BUILD/gimp-screenshots). Look at them: the script cannot tell whether the
# right entry was picked.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/gimp-screenshots}
module=$build/gegl-0.4/dotweaver-gegl.so
[ -f "$module" ] || { echo "gimp-screenshot: no $module (build the dotweaver_gegl target first)" >&2; exit 1; }
bash scripts/deps.sh gimp xvfb xdotool imagemagick
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
xvfb_pid="" gimp_pid=""
cleanup() {
  [ -n "$gimp_pid" ] && kill "$gimp_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A user of our own: GIMP's profile and GEGL's per-user plug-in folder.
export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME GEGL_PATH
mkdir -p "$HOME/.local/share/gegl-0.4/plug-ins"
cp "$module" "$HOME/.local/share/gegl-0.4/plug-ins/"

# The picture: soft colour clouds with a bright disc, 8 bits.
picture=$work/picture.png
convert -size 720x480 -seed 11 plasma:fractal -blur 0x6 \
        \( -size 720x480 radial-gradient:white-black -level 35%,75% \) \
        -compose screen -composite -depth 8 "$picture"

# A free display number; the server takes no TCP connections.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1400x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done

gimp --no-splash "$picture" >"$work/gimp.log" 2>&1 &
gimp_pid=$!

shot() { import -window root "$out/$1"; echo "gimp-screenshot: $out/$1"; }
# Waits up to $2 seconds for a visible window whose name matches $1.
wait_window() {
  local i
  for i in $(seq $(( $2 * 2 ))); do
    if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then return 0; fi
    kill -0 "$gimp_pid" 2>/dev/null || { echo "gimp-screenshot: GIMP exited" >&2; cat "$work/gimp.log" >&2; exit 1; }
    sleep 0.5
  done
  echo "gimp-screenshot: no window named '$1' after $2 s" >&2
  shot timeout.png
  exit 1
}

wait_window '\[picture\].*GIMP' 300
image=$(xdotool search --onlyvisible --name '\[picture\].*GIMP' | head -1)
xdotool windowmove "$image" 0 0 windowsize "$image" 1280 900 || true
sleep 3
xdotool windowfocus --sync "$image" 2>/dev/null || true
sleep 1
shot 1-opened.png

# Tools -> GEGL Operation...
xdotool key --window "$image" alt+t
sleep 1
xdotool key g
wait_window 'GEGL Operation' 60
sleep 2
shot 2-gegl-tool.png

# The operation list (a menu under the dialog's combo box), in alphabetical
# order of titles: in GIMP 2.10.34 with only GEGL's own operations beside
# it, Dotweaver Halftone is the ninth entry, eight below the first, which
# the pointer highlights as the list opens (DOWN=8; set DOWN for another
# GIMP). The dialog then shows the operation's properties and the preview.
dialog=$(xdotool search --onlyvisible --name 'GEGL Operation' | head -1)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 60)) click 1
sleep 2
shot 2b-operation-list.png
xdotool key --repeat "${DOWN:-8}" --delay 150 Down
xdotool key Return
sleep 5
# The dialog grows with the properties: keep it beside the picture.
xdotool windowmove "$dialog" 930 10
sleep "${PREVIEW_WAIT:-30}"  # the preview renders the whole layer first
xdotool mousemove 100 880
sleep 1
shot 3-dotweaver-dialog.png

# OK: the filter is applied to the layer.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + WIDTH - 45)) $((Y + HEIGHT - 20)) click 1
xdotool mousemove 100 880
sleep 10
shot 4-applied.png
