#!/usr/bin/env bash
# Installs the Debian packages a leg needs, only those that are missing.
#   scripts/bootstrap.sh            the native build and the programs
#   scripts/bootstrap.sh test       also what every test of the native leg runs: Blender and numpy for
#                                   the glTF check, Chromium for the browser tests
#   scripts/bootstrap.sh all        also i686 Linux, i686 Windows (MinGW and the MSVC ABI) with wine,
#                                   clang fuzzing, valgrind and hyperfine for timing whole runs
set -euo pipefail

packages=(cmake ninja-build g++ googletest libcli11-dev nlohmann-json3-dev binutils libtinygltf-dev libglm-dev)
part="${1:-}"
case "$part" in
    "" | test | all) ;;
    *) echo "bootstrap.sh: the part is test or all, not \"$part\"" >&2; exit 2 ;;
esac
if [ "$part" = "test" ] || [ "$part" = "all" ]; then
    packages+=(python3 blender python3-numpy chromium)
fi
if [ "$part" = "all" ]; then
    packages+=(g++-multilib g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 wine wine32:i386
               libwine-dev:i386 clang clang-14 clang-tools-14 lld-14 llvm-14 libc++-14-dev clang-format libclang-rt-14-dev
               libbenchmark-dev hyperfine valgrind unzip)
fi
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -ne 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "bootstrap: installing ${missing[*]}" >&2
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# three.js for the preview page and the browser tests' driver, as the lock file pins them. No
# install scripts run, so nothing downloads a browser of its own.
web="$(dirname "$0")/../web"
if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    echo "bootstrap: npm ci in web/" >&2
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
