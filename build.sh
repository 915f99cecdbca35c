#!/usr/bin/env bash
# Sets up a Debian 12 machine for the samplers (installing only what is missing),
# builds everything, then either starts the sampler or runs every test.
#
#   bash build.sh run [sampler_a|sampler_b] [ARGS...]
#                                 build and start a sampler (sampler_a unless named)
#   bash build.sh test            build and run every test
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libncurses-dev
          librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2 python3-mido
          libfluidsynth-dev fluidsynth timgm6mb-soundfont librtaudio-dev libsndfile1-dev libflac-dev libogg-dev
          libvorbis-dev libsoxr-dev libinstpatch-dev libfftw3-dev libpng-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # The variable goes on apt-get's own command line, inside sudo: sudo
  # resets the environment it is started with, and jackd2's question would
  # stop the installation.
  local apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get)
  [ "$(id -u)" -ne 0 ] && apt_get=(sudo "${apt_get[@]}")
  echo "Installing: ${missing[*]}"
  "${apt_get[@]}" update -qq
  "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  cmake --preset default >/dev/null
  cmake --build --preset default
}

mode=${1:-run}
[ $# -gt 0 ] && shift
case "$mode" in
  run)
    install_missing
    build
    program=sampler_a
    case "${1:-}" in
      sampler_a | sampler_b)
        program=$1
        shift
        ;;
    esac
    exec "build/default/programs/$program/$program" "$@"
    ;;
  test)
    install_missing
    build
    ctest --preset default "$@"
    ;;
  *)
    echo "usage: bash build.sh run [sampler_a|sampler_b] [OPTION...] | test [CTEST-OPTION...]" >&2
    exit 2
    ;;
esac
