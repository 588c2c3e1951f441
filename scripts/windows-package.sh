#!/usr/bin/env bash
# The Windows zip, from the builds of the legs i686-windows-msvc and i686-windows:
#   shotrig-VERSION-windows-x86/                 unpack into the host's folder
#     shotrig.dll                                the module in Microsoft's ABI, for the game
#     resource/animation/*.cam, README.md
#     tools/                                     shotrig-play.exe and camtrack.exe, built by MinGW, with
#                                                the module build they load (shotrig.dll, never the game's),
#                                                their runtime DLLs, the sample scenes and a note that says so
# Then checks what the zip holds. Writes build/shotrig-VERSION-windows-x86.zip.
#   scripts/windows-package.sh [--check-only ZIP]
set -euo pipefail
cd "$(dirname "$0")/.."
readobj=/usr/lib/llvm-14/bin/llvm-readobj

check() {
    local zip=$1 work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    unzip -q "$zip" -d "$work"
    local root
    root=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
    fail() { echo "windows-package: $zip: $1" >&2; exit 1; }
    [ "$(find "$work" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || fail "more than one folder at the top"
    [ -f "$root/shotrig.dll" ] || fail "no shotrig.dll at the root"
    # Beside the game's DLL: nothing a host's Windows lacks, so no other DLL at all.
    local beside
    beside=$(find "$root" -maxdepth 1 -iname '*.dll' ! -name shotrig.dll)
    [ -z "$beside" ] || fail "DLLs beside shotrig.dll: $beside"
    cmake -DMODULE="$root/shotrig.dll" -DREADOBJ="$readobj" "-DSYSTEM_DLLS=msvcrt.dll;kernel32.dll" \
        -P tests/msvc_host/check_module.cmake >/dev/null || fail "the root shotrig.dll is not the module in Microsoft's ABI"
    "$readobj" --coff-imports "$root/shotrig.dll" | grep -q "Symbol: __CxxFrameHandler3" ||
        fail "the root shotrig.dll does not use Microsoft's exception handling"
    for track in orbit close_orbit dolly; do
        [ -f "$root/resource/animation/$track.cam" ] || fail "no resource/animation/$track.cam"
    done
    for file in shotrig.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll shotrig-play.exe camtrack.exe \
        scenes/sample.json README.txt; do
        [ -f "$root/tools/$file" ] || fail "no tools/$file"
    done
    "$readobj" --coff-imports "$root/tools/shotrig.dll" | grep -q "Name: libstdc++-6.dll" ||
        fail "tools/shotrig.dll is not the MinGW build the tools load"
    "$readobj" --coff-imports "$root/tools/shotrig-play.exe" | grep -qi "Name: ws2_32.dll" ||
        fail "tools/shotrig-play.exe has no --serve (no Winsock)"
    grep -q "never goes into the game" "$root/tools/README.txt" || fail "tools/README.txt does not say whose DLL it holds"
    echo "windows-package: $zip holds the module in Microsoft's ABI at the root and the tools with their own build in tools/"
}

if [ "${1:-}" = "--check-only" ]; then
    check "$2"
    exit 0
fi

for leg in i686-windows-msvc i686-windows; do
    cmake --preset "$leg" >/dev/null
    cmake --build --preset "$leg"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/i686-windows-msvc/CMakeCache.txt)
name="shotrig-$version-windows-x86"
stage=build/windows-package
rm -rf "$stage" "build/$name.zip"
cmake --install build/i686-windows-msvc --prefix "$stage/$name" >/dev/null
# The tools and the module build they load side by side, so that shotrig-play.exe finds it.
cmake --install build/i686-windows --prefix "$stage/gnu" >/dev/null
mkdir -p "$stage/$name/tools"
cp "$stage"/gnu/bin/* "$stage/$name/tools/"
cp -r "$stage/gnu/share/shotrig/scenes" "$stage/$name/tools/"
cat >"$stage/$name/tools/README.txt" <<'EOF'
The development tools for Windows: shotrig-play.exe (plays scenes through the module, and with
--serve runs the live preview in a browser) and camtrack.exe (camera tracks, glTF in and out).
Both are built by MinGW GCC. See README.md beside this folder.

shotrig.dll in this folder is the tools' own build of the module, which shotrig-play.exe loads;
it never goes into the game. The game's shotrig.dll is the one at the top of this package.

The sample tracks are in ..\resource\animation. From this folder:
  shotrig-play.exe --scene scenes\sample.json --serve
EOF
(cd "$stage" && cmake -E tar cf "../$name.zip" --format=zip "$name")
check "build/$name.zip"
