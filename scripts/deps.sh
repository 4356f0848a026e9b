#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (run as root).
# Extra package names may be passed as arguments.
set -euo pipefail
# openimageio-tools: OpenImageIO's CMake package names its command-line tools,
# and configuring against it fails where they are missing.
packages=(build-essential cmake pkg-config git ccache
          googletest libgtest-dev libgmock-dev libbenchmark-dev
          libopenimageio-dev openimageio-tools libcli11-dev nlohmann-json3-dev
          # The command's video module: video files through FFmpeg's libraries.
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev
          # The frei0r filter's header, and the three hosts its tests run it in.
          frei0r-plugins-dev ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-base
          gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
          # The GEGL operation's headers, and the gegl command its tests run it in.
          libgegl-dev gegl
          # cairo for the command's PDF files, and the independent renderers
          # the tests rasterise its SVG and PDF files with.
          libcairo2-dev librsvg2-bin poppler-utils
          # The farm test's Slurm cluster on this machine, and pgrep and ps,
          # which it and the cluster script use (not in a minimal image).
          slurm-wlm munge procps "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
