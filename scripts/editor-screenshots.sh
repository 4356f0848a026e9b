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
for tool in Xvfb xdotool import convert kdenlive shotcut dbus-run-session python3 ffmpeg; do
  command -v "$tool" >/dev/null || { echo "editor-screenshots: $tool is missing" >&2; exit 1; }
done
[ -f "$build/frei0r-1/dotweaver.so" ] || { echo "editor-screenshots: no $build/frei0r-1/dotweaver.so" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d /tmp/dotweaver-screens.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    for child in $(pgrep -P "$pid"); do kill -9 "$child" 2>/dev/null || true; done
    kill -9 "$pid" 2>/dev/null || true
  done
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
export XDG_RUNTIME_DIR=$work/run FREI0R_PATH=$build/frei0r-1
mkdir -p "$XDG_DATA_HOME/kdenlive/effects" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$build/share/kdenlive/effects/frei0r_dotweaver.xml" "$XDG_DATA_HOME/kdenlive/effects/"
cmake --install "$build" --component shotcut >/dev/null

# A short clip with the effect on it.
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t 2 -pix_fmt yuv420p "$work/clip.mp4"

window_of() {  # $1: window class; the largest such window, waiting up to 60 s
  local id="" best=0 w h area
  for _ in $(seq 60); do
    for candidate in $(xdotool search --onlyvisible --class "$1" 2>/dev/null || true); do
      eval "$(xdotool getwindowgeometry --shell "$candidate" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
      w=${WIDTH:-0}; h=${HEIGHT:-0}; area=$((w * h))
      if [ "$area" -gt "$best" ] && [ "$w" -ge 800 ]; then best=$area; id=$candidate; fi
    done
    [ -n "$id" ] && break
    sleep 1
  done
  [ -n "$id" ] || { echo "editor-screenshots: no $1 window" >&2; exit 1; }
  echo "$id"
}

# The clicks below are at fixed places of a 1600x1000 screen, with the
# window moved to 0,0 and sized to fill it, as Shotcut 22.12 and Kdenlive
# 22.12 (Debian 12) lay themselves out on their first start.

# ---------------------------------------------------------------- Shotcut
# The clip opened in the source player with the filter on it; the Filters
# tab shows the filter's panel.
cat >"$work/shotcut.mlt" <<XML
<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="producer0">
  <profile width="640" height="360" progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
  <producer id="producer0" in="00:00:00.000" out="00:00:01.960">
    <property name="resource">$work/clip.mp4</property>
    <property name="mlt_service">avformat</property>
    <filter id="filter0">
      <property name="mlt_service">frei0r.dotweaver</property>
      <property name="shotcut:filter">dotweaver</property>
      <property name="Shape">Heart</property>
      <property name="Cell Size">0.04</property>
    </filter>
  </producer>
</mlt>
XML
shotcut --noupgrade "$work/shotcut.mlt" >"$work/shotcut.log" 2>&1 &
shotcut_pid=$!
pids+=("$shotcut_pid")
sleep 15
win=$(window_of shotcut)
xdotool windowmove "$win" 0 0 windowsize "$win" 1600 1000
sleep 3
xdotool mousemove 103 708 click 1   # the Filters tab
sleep 4
import -window root "$work/shotcut.png"
convert "$work/shotcut.png" -crop 1270x615+0+88 +repage -strip -colors 64 "$out/shotcut-panel.png"
kill -9 "$shotcut_pid" 2>/dev/null || true

# ---------------------------------------------------------------- Kdenlive
# A project in Kdenlive's saved form with the clip on the timeline and the
# effect on it (every parameter at the description's default, Shape Heart,
# Cell Size 12 px); the clip selected, the Effect/Composition Stack tab
# shows the effect's panel.
python3 - "$build/share/kdenlive/effects/frei0r_dotweaver.xml" "$work" >"$work/project.kdenlive" <<'PY'
import re, sys
xml = open(sys.argv[1]).read()
work = sys.argv[2]
values = {'Shape': 'Heart', 'Cell Size': '00:00:00.000=0.04'}
props = ''
for kind, name, default in re.findall(r'<parameter type="(\w+)" name="([^"]+)" default="([^"]*)"', xml):
    value = values.get(name, '00:00:00.000=' + default if kind == 'animated' else default)
    props += '    <property name="%s">%s</property>\n' % (name, value)
clip = ('  <property name="length">50</property>\n'
        '  <property name="eof">pause</property>\n'
        '  <property name="resource">clip.mp4</property>\n'
        '  <property name="mlt_service">avformat-novalidate</property>\n'
        '  <property name="kdenlive:id">2</property>\n')
print("""<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0" root="%s">
 <profile description="640x360 25" width="640" height="360" progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
 <producer id="producer0" in="00:00:00.000" out="00:00:01.960">
%s </producer>
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="xml_retain">1</property>
  <entry producer="producer0" in="00:00:00.000" out="00:00:01.960"/>
 </playlist>
 <producer id="black_track" in="00:00:00.000" out="00:00:01.960">
  <property name="length">2147483647</property>
  <property name="eof">continue</property>
  <property name="resource">black</property>
  <property name="mlt_service">color</property>
 </producer>
 <producer id="producer1" in="00:00:00.000" out="00:00:01.960">
%s </producer>
 <playlist id="playlist0">
  <entry producer="producer1" in="00:00:00.000" out="00:00:01.960">
   <property name="kdenlive:id">2</property>
   <filter id="filter0">
    <property name="mlt_service">frei0r.dotweaver</property>
    <property name="kdenlive_id">frei0r.dotweaver</property>
%s    <property name="kdenlive:collapsed">0</property>
   </filter>
  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="00:00:00.000" out="00:00:01.960">
  <track hide="audio" producer="playlist0"/>
  <track hide="audio" producer="playlist1"/>
 </tractor>
 <tractor id="maintractor" in="00:00:00.000" out="00:00:01.960">
  <track producer="black_track"/>
  <track producer="tractor0"/>
 </tractor>
</mlt>""" % (work, clip, clip, props))
PY
# A first start without a project makes Kdenlive's configuration (its
# first start with a project in hand shows no clip).
dbus-run-session -- kdenlive >"$work/kdenlive-first.log" 2>&1 &
first=$!
pids+=("$first")
sleep 25
for child in $(pgrep -P "$first"); do
  for grandchild in $(pgrep -P "$child"); do kill -9 "$grandchild" 2>/dev/null || true; done
  kill -9 "$child" 2>/dev/null || true
done
kill -9 "$first" 2>/dev/null || true
sleep 5
dbus-run-session -- kdenlive "$work/project.kdenlive" >"$work/kdenlive.log" 2>&1 &
pids+=($!)
sleep 25
win=$(window_of kdenlive)
xdotool mousemove 181 628 click 1    # the clip on the timeline
sleep 2
xdotool mousemove 1094 784 click 1   # the Effect/Composition Stack tab
sleep 2
xdotool windowmove "$win" 0 0 windowsize "$win" 1600 1000
sleep 3
# More room for the panel: the monitors' splitter up, the timeline's left.
xdotool mousemove 801 465 mousedown 1 sleep 0.3 mousemove 801 300 sleep 0.3 mousemove 801 120 sleep 0.3 mouseup 1
sleep 1
xdotool mousemove 1207 800 mousedown 1 sleep 0.3 mousemove 1000 800 sleep 0.3 mousemove 760 800 sleep 0.3 mouseup 1
sleep 2
xdotool mousemove 1594 800
for _ in 1 2 3; do xdotool click 5; sleep 0.3; done   # scroll down to the numbers
sleep 2
import -window root "$work/kdenlive.png"
convert "$work/kdenlive.png" -crop 845x920+755+28 +repage -strip -colors 64 "$out/kdenlive-panel.png"
ls -l "$out/shotcut-panel.png" "$out/kdenlive-panel.png"
