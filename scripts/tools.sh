# Sourced by scripts/fuzz, package, play, soak, test and web, and by bench/run: makes sure
# the build tools are there, installing Debian's packages when they are missing and we may.
need_packages=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need_packages+=(cmake)
have ninja || need_packages+=(ninja-build)
have g++ || need_packages+=(g++)
if [ "${OCHIMONO_NEED_TESTS:-0}" = 1 ]; then
  [ -e /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
  have clang++ || need_packages+=(clang)
  have tmux || need_packages+=(tmux)
  have python3 || need_packages+=(python3)
  [ -e /usr/share/fonts/X11/misc/shnmk16.pcf.gz ] || need_packages+=(xfonts-shinonome)
  have man || need_packages+=(man-db)
  have desktop-file-validate || need_packages+=(desktop-file-utils)
  [ -e /usr/include/SDL2/SDL.h ] || need_packages+=(libsdl2-dev)
  have Xvfb || need_packages+=(xvfb)
  have xdotool || need_packages+=(xdotool)
  have appstreamcli || need_packages+=(appstream)
fi
if [ "${OCHIMONO_NEED_PACKAGING:-0}" = 1 ]; then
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
if [ "${OCHIMONO_NEED_WEB:-0}" = 1 ] || [ "${OCHIMONO_NEED_TESTS:-0}" = 1 ]; then
  have em++ || need_packages+=(emscripten)
  [ -e /usr/share/nodejs/acorn ] || need_packages+=(node-acorn)
  have wasm-opt || need_packages+=(binaryen)
  [ -e /usr/share/fonts/X11/misc/shnmk16.pcf.gz ] || need_packages+=(xfonts-shinonome)
  have python3 || need_packages+=(python3)
fi
# The page's test: headless Chromium through WebDriver, from Debian's Python.
if [ "${OCHIMONO_NEED_TESTS:-0}" = 1 ]; then
  have chromium || need_packages+=(chromium)
  have chromedriver || need_packages+=(chromium-driver)
  [ -e /usr/lib/python3/dist-packages/selenium ] || need_packages+=(python3-selenium)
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
jobs=$(nproc 2>/dev/null || echo 2)
