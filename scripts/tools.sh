# Sourced by every script (play, test, web, fuzz, soak, package and
# bench/run): what they share. Each reads its command line first, with
# usage_error for a wrong one, and then calls need_tools.

# usage_error MESSAGE: a wrong command line, told as the programs tell it,
# with the script's USAGE line; exits 2. The words it quotes come from
# outside: every byte but printable ASCII is written as \xNN, so that the
# message never makes a terminal act.
usage_error() {
  printf '%s: %s\n%s   (see '\''%s --help'\'')\n' "$script" "$(safe_text "${1:0:200}")" "$usage" "$script" >&2
  exit 2
}
safe_text() {
  local LC_ALL=C text=$1 out= c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ $c == [[:print:]] ]]; then out+=$c; else printf -v c '\\x%02x' "'$c"; out+=$c; fi
  done
  printf '%s' "$out"
}

# The sanitizer build's programs, wherever a script runs them: leaks are
# findings, and undefined behaviour stops with its stack.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

jobs=$(nproc 2>/dev/null || echo 2)

# The libraries ochimono-board is built with; without them the build leaves it out.
need_board_packages() {
  [ -e /usr/include/httplib.h ] || need_packages+=(libcpp-httplib-dev)
  [ -e /usr/include/nlohmann/json.hpp ] || need_packages+=(nlohmann-json3-dev)
  [ -e /usr/include/sqlite3.h ] || need_packages+=(libsqlite3-dev)
  [ -e /usr/include/postgresql/libpq-fe.h ] || need_packages+=(libpq-dev)
  [ -e /usr/include/openssl/evp.h ] || need_packages+=(libssl-dev)
  [ -e /usr/include/zlib.h ] || need_packages+=(zlib1g-dev)
  have pkg-config || need_packages+=(pkg-config)
}

# need_tools [tests] [packaging] [web] [board]: makes sure the build tools are there,
# and those of each part named, installing Debian's packages when they are
# missing and we may.
need_tools() {
  local part tests=0 packaging=0 web=0 board=0
  for part in "$@"; do
    case $part in
      board) board=1 ;;
      tests) tests=1; web=1 ;;  # the tests play the web page too
      packaging) packaging=1 ;;
      web) web=1 ;;
    esac
  done
  local need_packages=()
  have cmake || need_packages+=(cmake)
  have ninja || need_packages+=(ninja-build)
  have g++ || need_packages+=(g++)
  if [ $tests = 1 ]; then
    [ -e /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
    have clang++ || need_packages+=(clang)
    # scripts/test holds the C++ to .clang-format.
    have clang-format || need_packages+=(clang-format)
    have tmux || need_packages+=(tmux)
    have python3 || need_packages+=(python3)
    [ -e /usr/share/fonts/X11/misc/shnmk16.pcf.gz ] || need_packages+=(xfonts-shinonome)
    have man || need_packages+=(man-db)
    have desktop-file-validate || need_packages+=(desktop-file-utils)
    [ -e /usr/include/SDL2/SDL.h ] || need_packages+=(libsdl2-dev)
    have Xvfb || need_packages+=(xvfb)
    have xdotool || need_packages+=(xdotool)
    # scripts/test --stress: the load under which the real-time tests run again.
    have stress-ng || need_packages+=(stress-ng)
    have appstreamcli || need_packages+=(appstream)
    # The page's test: headless Chromium through WebDriver, from Debian's Python.
    have chromium || need_packages+=(chromium)
    have chromedriver || need_packages+=(chromium-driver)
    [ -e /usr/lib/python3/dist-packages/selenium ] || need_packages+=(python3-selenium)
    # The page's benchmark watches every target of the browser on its DevTools socket.
    [ -e /usr/lib/python3/dist-packages/websocket ] || need_packages+=(python3-websocket)
    need_board_packages
    # The board's tests run a PostgreSQL server of their own.
    [ -x /usr/lib/postgresql/15/bin/initdb ] || need_packages+=(postgresql)
  fi
  [ $board = 0 ] || need_board_packages
  if [ $packaging = 1 ]; then
    need_board_packages
    have dpkg-shlibdeps || need_packages+=(dpkg-dev)
    have file || need_packages+=(file)
    have lintian || need_packages+=(lintian)
    # The package holds the window front end: SDL2, and the font and Python its glyphs are made with.
    [ -e /usr/include/SDL2/SDL.h ] || need_packages+=(libsdl2-dev)
    [ -e /usr/share/fonts/X11/misc/shnmk16.pcf.gz ] || need_packages+=(xfonts-shinonome)
    have python3 || need_packages+=(python3)
  fi
  # The web page: emscripten with acorn and binaryen, and the bitmap font the
  # pixel screen's glyphs are made from.
  if [ $web = 1 ]; then
    have em++ || need_packages+=(emscripten)
    [ -e /usr/share/nodejs/acorn ] || need_packages+=(node-acorn)
    have wasm-opt || need_packages+=(binaryen)
    [ -e /usr/share/fonts/X11/misc/shnmk16.pcf.gz ] || need_packages+=(xfonts-shinonome)
    have python3 || need_packages+=(python3)
  fi
  if [ "${#need_packages[@]}" -gt 0 ]; then
    mapfile -t need_packages < <(printf '%s\n' "${need_packages[@]}" | sort -u)
    if [ "$(id -u)" = 0 ] && have apt-get; then
      echo "installing ${need_packages[*]}" >&2
      apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}" >/dev/null
    else
      echo "please install: ${need_packages[*]}" >&2
      exit 1
    fi
  fi
}
have() { command -v "$1" >/dev/null 2>&1; }

# configure PRESET [OPTION...] and build PRESET [TARGET...]: the builds of
# CMakePresets.json. The configure's chatter is left out; the compiler's
# warnings and errors are shown.
configure() {
  local preset=$1; shift
  (cd "$root" && cmake --preset "$preset" "$@" >/dev/null)
}
build() {
  local preset=$1; shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  (cd "$root" && cmake --build --preset "$preset" "${targets[@]}" -- --quiet)
}

# build_with_progress PRESET: builds as build does, saying on standard error
# how far it is, a line a step ("building N of M", rewritten in place on a
# terminal), so that a first build of a minute never leaves a blank screen.
# The compiler's warnings and errors are shown as they come.
build_with_progress() {
  (cd "$root" && NINJA_STATUS='@progress %f %t ' cmake --build --preset "$1" 2>&1) | show_progress
}
show_progress() {
  local line tty=0 open=0
  [ -t 2 ] && tty=1
  while IFS= read -r line; do
    if [[ $line =~ ^@progress\ ([0-9]+)\ ([0-9]+)\  ]]; then
      if [ $tty = 1 ]; then
        printf '\r\033[K%s: building %s of %s' "$script" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        open=1
      else
        printf '%s: building %s of %s\n' "$script" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      fi
    else
      [ $open = 0 ] || printf '\n'
      open=0
      if [ "$line" = "ninja: no work to do." ]; then
        printf '%s: building: nothing to do\n' "$script"
      else
        printf '%s\n' "$line"
      fi
    fi
  done >&2
  [ $open = 0 ] || printf '\n' >&2
}
