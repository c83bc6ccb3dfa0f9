#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kestrin and builds it.
#   ./setup.sh run    install what is missing, build, start the program
#   ./setup.sh test   install what is missing, build, run every test
#   ./setup.sh build  install what is missing and build
#   ./setup.sh sanitize  as test, in build-sanitize with AddressSanitizer,
#                        UndefinedBehaviorSanitizer and leak detection
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libqt6opengl6-dev libgl-dev
  libqt6svg6 qt6-image-formats-plugins
  libbenchmark-dev libssl-dev libpulse-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libatspi2.0-dev
  libtesseract-dev tesseract-ocr-eng libjpeg-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  qt6-qpa-plugins xvfb xauth
  fonts-manrope fonts-dejavu-core
  libxcb-res0-dev libxcb-shm0-dev
  libheif-dev
)

# Only for `test`: the browser the extension's end-to-end test drives, the
# private sound server (with its sine-wave input) the dictation tests record
# from, and the private desktop (Xvfb, openbox, session and accessibility
# buses) the screen-activity tests run in.
TEST_PACKAGES=(
  chromium
  pulseaudio pulseaudio-utils
  openbox at-spi2-core dbus
  # The voice the speech tracker's test speaks through that sound server.
  espeak-ng sox
  # the changing clock (xclock) of the screen-recording bench
  x11-apps
  dbus-daemon
)

# Installs whichever of the given packages are missing (default: PACKAGES).
install_missing() {
  local wanted=("$@")
  ((${#wanted[@]})) || wanted=("${PACKAGES[@]}")
  local missing=()
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build --parallel "$(nproc)"
}

case "${1:-build}" in
  run)
    install_missing
    build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      exec xvfb-run -a build/bin/kestrin
    fi
    exec build/bin/kestrin
    ;;
  test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build
    cd build
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 300
    ;;
  build)
    install_missing
    build
    ;;
  sanitize)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=ON \
      -DKESTRIN_BUILD_BENCH=OFF
    cmake --build build-sanitize --parallel "$(nproc)"
    cd build-sanitize
    export LSAN_OPTIONS="suppressions=$PWD/../tests/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    asan="detect_leaks=1:halt_on_error=1:print_stacktrace=1"
    # Leaks of libraries unloaded before the report (the video module's) are
    # matched by their loader's frame, which only whole stacks show; those
    # cost several times the run, so only the tests that failed go again
    # with them.
    ASAN_OPTIONS="$asan" QT_QPA_PLATFORM=offscreen \
      ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
    || ASAN_OPTIONS="$asan:fast_unwind_on_malloc=0" QT_QPA_PLATFORM=offscreen \
      ctest --rerun-failed --output-on-failure --parallel "$(nproc)" --timeout 600
    ;;
  *)
    echo "usage: $0 [run|test|build|sanitize]" >&2
    exit 2
    ;;
esac
