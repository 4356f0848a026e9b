#!/usr/bin/env bash
# Starts Kdenlive and Shotcut under Xvfb with a clip that carries the
# Dotweaver effect, shows the effect's panel and saves a screenshot of each
# (docs/images/kdenlive-panel.png, docs/images/shotcut-panel.png). Not part
# of CI: it needs the editors, a display server and time.
#
#   apt-get install kdenlive shotcut xvfb xdotool imagemagick
#   bash scripts/editor-screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# The filter comes from BUILD_DIR/frei0r-1 (FREI0R_PATH), Kdenlive's
# description from a per-user folder in a throwaway HOME. Shotcut reads
# panels only from its own install folder: the script installs the panel
# there (`cmake --install BUILD_DIR --component shotcut`, so it must be able
# to write there) and leaves it installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs/images}
for tool in Xvfb xdotool import convert kdenlive shotcut melt ffmpeg; do
  command -v "$tool" >/dev/null || { echo "editor-screenshots: $tool is missing" >&2; exit 1; }
done
[ -f "$build/frei0r-1/dotweaver.so" ] || { echo "editor-screenshots: no $build/frei0r-1/dotweaver.so" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d /tmp/dotweaver-screens.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:${SCREEN_NUMBER:-87}
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
sleep 2
export DISPLAY=$display
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run FREI0R_PATH=$build/frei0r-1 QT_QUICK_BACKEND=software
mkdir -p "$XDG_DATA_HOME/kdenlive/effects" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$build/share/kdenlive/effects/frei0r_dotweaver.xml" "$XDG_DATA_HOME/kdenlive/effects/"
cmake --install "$build" --component shotcut >/dev/null

# A short clip with the effect on it, as an MLT producer with its filter.
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t 2 -pix_fmt yuv420p "$work/clip.mp4"
clip_with_effect() {  # $1: extra property lines of the filter
  cat <<XML
<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="producer0">
  <profile width="640" height="360" progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
  <producer id="producer0" in="00:00:00.000" out="00:00:01.960">
    <property name="resource">$work/clip.mp4</property>
    <property name="mlt_service">avformat</property>
    <filter id="filter0">
      <property name="mlt_service">frei0r.dotweaver</property>
$1
    </filter>
  </producer>
</mlt>
XML
}

shoot() {  # $1: window name pattern, $2: output file
  local id
  id=$(xdotool search --onlyvisible --name "$1" | tail -1)
  [ -n "$id" ] || { echo "editor-screenshots: no window \"$1\"" >&2; return 1; }
  import -window root "$work/screen.png"
  convert "$work/screen.png" -strip -colors 128 "$2"
}

# ---------------------------------------------------------------- Shotcut
clip_with_effect '      <property name="shotcut:filter">dotweaver</property>
      <property name="Shape">Heart</property>
      <property name="Cell Size">0.04</property>' >"$work/shotcut.mlt"
shotcut --noupgrade "$work/shotcut.mlt" >"$work/shotcut.log" 2>&1 &
pids+=($!)
sleep "${SHOTCUT_WAIT:-25}"
import -window root "$work/shotcut-start.png"
cp "$work/shotcut-start.png" "$out/shotcut-start-raw.png"
echo "shotcut started; raw screen in $out/shotcut-start-raw.png"
