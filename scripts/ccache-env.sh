# Sourced by the build scripts: the compiler cache keys on paths relative to
# the checkout (and not on the build folder), so a fresh clone anywhere on the
# machine reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
