#!/usr/bin/env bash
# Installs the Debian packages a leg needs, only those that are missing.
#   scripts/bootstrap.sh            the native build and the programs
#   scripts/bootstrap.sh test       also what every test of the native leg runs: Blender and numpy for
#                                   the glTF check, Chromium for the browser tests
#   scripts/bootstrap.sh all        also i686 Linux, i686 Windows (MinGW and the MSVC ABI) with wine,
#                                   clang fuzzing, valgrind and hyperfine for timing whole runs
set -euo pipefail

packages=(cmake ninja-build g++ googletest libcli11-dev nlohmann-json3-dev binutils libtinygltf-dev libglm-dev
          libcpp-httplib-dev dpkg-dev)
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

# cpp-httplib, for shotrig-play --serve. Debian's libcpp-httplib-dev splits it into a header of
# declarations and a library built for this machine only; the i686 and Windows legs need the whole
# single header, so it comes from the same version's Debian source package, with Debian's patches
# applied, through a private source list (the machine's apt configuration is left as it is).
httplib_version="$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)"
httplib_dir="${SHOTRIG_HTTPLIB_DIR:-/usr/local/share/shotrig/cpp-httplib}"
if [ "$(cat "$httplib_dir/VERSION" 2>/dev/null)" != "$httplib_version" ]; then
    echo "bootstrap: cpp-httplib $httplib_version's single header from Debian's source package" >&2
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/parts" "$work/lists/partial" "$work/cache"
    for list in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$list" ]; then sed 's/^Types: deb$/Types: deb-src/' "$list" >"$work/parts/$(basename "$list")"; fi
    done
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$list" ]; then sed -n 's/^deb /deb-src /p' "$list" >"$work/parts/$(basename "$list").list"; fi
    done
    apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
                 -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
    apt-get "${apt_private[@]}" update -q >/dev/null
    (cd "$work" && apt-get "${apt_private[@]}" source -q "cpp-httplib=$httplib_version" >/dev/null)
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo mkdir -p "$httplib_dir"
    $sudo cp "$work"/cpp-httplib-*/httplib.h "$work"/cpp-httplib-*/LICENSE "$httplib_dir/"
    echo "$httplib_version" | $sudo tee "$httplib_dir/VERSION" >/dev/null
fi

# three.js and esbuild for the preview page and the browser tests' driver, as the lock file pins
# them. No install scripts run, so nothing downloads a browser of its own; esbuild's binary is its
# platform package, which its JS API finds without its install script.
web="$(dirname "$0")/../web"
if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    echo "bootstrap: npm ci in web/" >&2
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
