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

# Where PostgreSQL's server programs are: pg_config's, else the newest installed.
postgres_bin() {
  local dir
  dir=$(pg_config --bindir 2>/dev/null) && [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -t/ -k4 -n); do
    [ -x "$dir/initdb" ] && echo "$dir"
  done | tail -n 1
}

# --version of every script: its name and the version of project() in
# CMakeLists.txt, as the programs answer it; exits 0.
print_version() {
  printf '%s %s\n' "$script" "$(sed -n 's/^project(ochimono VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
  exit 0
}

# The libraries ochimono-board is built with; without them the build leaves it out.
need_board_packages() {
  need_file /usr/include/boost/beast.hpp libboost-dev
  need_file /usr/include/nlohmann/json.hpp nlohmann-json3-dev
  need_file /usr/include/sqlite3.h libsqlite3-dev
  need_file /usr/include/postgresql/libpq-fe.h libpq-dev
  need_file /usr/include/openssl/evp.h libssl-dev
  need_file /usr/include/zlib.h zlib1g-dev
  need_file /usr/include/unicode/uspoof.h libicu-dev
  need_command pkg-config pkg-config
}

# need_tools [tests] [packaging] [web] [board]: makes sure the build tools are there,
# and those of each part named, installing Debian's packages when they are
# missing and we may. With OCHIMONO_LIST_PACKAGES set it installs nothing:
# it prints every package it would install on a system that has none of
# them, one a line, and exits (the README's list is checked against it).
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
  need_command cmake cmake
  need_command ninja ninja-build
  need_command g++ g++
  if [ $tests = 1 ]; then
    need_file /usr/include/gtest/gtest.h libgtest-dev
    need_command clang++ clang
    # scripts/test holds the C++ to .clang-format.
    need_command clang-format clang-format
    need_command tmux tmux
    # The recording's lock, seen in its system calls.
    need_command strace strace
    need_command python3 python3
    need_file /usr/share/fonts/X11/misc/shnmk16.pcf.gz xfonts-shinonome
    need_command man man-db
    need_command desktop-file-validate desktop-file-utils
    need_file /usr/include/SDL2/SDL.h libsdl2-dev
    need_command Xvfb xvfb
    need_command xdotool xdotool
    # scripts/test --stress: the load under which the real-time tests run again.
    need_command stress-ng stress-ng
    need_command appstreamcli appstream
    # The page's test: headless Chromium through WebDriver, from Debian's Python.
    need_command chromium chromium
    need_command chromedriver chromium-driver
    need_file /usr/lib/python3/dist-packages/selenium python3-selenium
    # The page's benchmark watches every target of the browser on its DevTools socket.
    need_file /usr/lib/python3/dist-packages/websocket python3-websocket
    need_board_packages
    # The board's tests run a PostgreSQL server of their own, of whatever version Debian has.
    need_file "$(postgres_bin)/initdb" postgresql
    # And an nginx in front of it, with a certificate made by openssl.
    need_file /usr/sbin/nginx nginx
    need_command openssl openssl
  fi
  [ $board = 0 ] || need_board_packages
  if [ $packaging = 1 ]; then
    need_board_packages
    need_command dpkg-shlibdeps dpkg-dev
    need_command file file
    need_command lintian lintian
    # The package holds the window front end: SDL2, and the font and Python its glyphs are made with.
    need_file /usr/include/SDL2/SDL.h libsdl2-dev
    need_file /usr/share/fonts/X11/misc/shnmk16.pcf.gz xfonts-shinonome
    need_command python3 python3
  fi
  # The web page: emscripten with acorn and binaryen, and the bitmap font the
  # pixel screen's glyphs are made from.
  if [ $web = 1 ]; then
    need_command em++ emscripten
    need_file /usr/share/nodejs/acorn node-acorn
    need_command wasm-opt binaryen
    need_file /usr/share/fonts/X11/misc/shnmk16.pcf.gz xfonts-shinonome
    need_command python3 python3
  fi
  if [ "${#need_packages[@]}" -gt 0 ]; then
    mapfile -t need_packages < <(printf '%s\n' "${need_packages[@]}" | sort -u)
    if [ -n "${OCHIMONO_LIST_PACKAGES:-}" ]; then
      printf '%s\n' "${need_packages[@]}"
      exit 0
    fi
    if [ "$(id -u)" = 0 ] && have apt-get; then
      echo "installing ${need_packages[*]}" >&2
      apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_packages[@]}" >/dev/null
    else
      echo "please install: ${need_packages[*]}" >&2
      exit 1
    fi
  fi
}
# need_command COMMAND PACKAGE and need_file PATH PACKAGE: PACKAGE is needed
# when COMMAND is not on PATH or PATH does not exist (or always, to list them).
need_command() { [ -z "${OCHIMONO_LIST_PACKAGES:-}" ] && have "$1" || need_packages+=("$2"); }
need_file() { [ -z "${OCHIMONO_LIST_PACKAGES:-}" ] && [ -e "$1" ] || need_packages+=("$2"); }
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

# configure_once PRESET FOLDER [OPTION...]: configure, saying so the first
# time, when FOLDER is made; later runs only check it, and say nothing.
configure_once() {
  local preset=$1 folder=$2; shift 2
  [ -e "$root/$folder/CMakeCache.txt" ] || echo "$script: configuring $folder" >&2
  configure "$preset" "$@"
}

# build_with_progress PRESET [TARGET...]: builds as build does, saying on
# standard error how far it is, a line a step ("building N of M", rewritten
# in place on a terminal), so that a first build of a minute never leaves a
# blank screen, and nothing when there is nothing to build. The compiler's
# warnings and errors are shown as they come.
build_with_progress() {
  local preset=$1; shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  (cd "$root" && NINJA_STATUS='@progress %f %t ' cmake --build --preset "$preset" "${targets[@]}" 2>&1) |
    show_progress
}
show_progress() {
  local line tty=0 open=0
  [ -t 2 ] && tty=1
  while IFS= read -r line; do
    # CMake's check of the globbed sources, at every build, is not a step of
    # ours, and the status lines of a configure it runs again are its chatter.
    [[ $line =~ ^@progress\ [0-9]+\ [0-9]+\ Re-checking\ globbed\ directories ]] && continue
    [[ $line == "-- "* ]] && continue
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
      [ "$line" = "ninja: no work to do." ] || printf '%s\n' "$line"
    fi
  done >&2
  [ $open = 0 ] || printf '\n' >&2
}
