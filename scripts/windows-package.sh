#!/usr/bin/env bash
# The Windows zip, from the builds of the legs i686-windows-msvc and i686-windows:
#   shotrig-VERSION-windows-x86/                 unpack into the host's folder
#     shotrig.dll                                the module in Microsoft's ABI, for the game
#     README.txt                                 for modders: which DLL goes into the game, where the tools are
#     resource/animation/*.cam, README.md
#     tools/                                     shotrig-play.exe and camtrack.exe, built by MinGW, with
#                                                the module build they load (shotrig.dll, never the game's),
#                                                their runtime DLLs, the sample scenes and a note that says so
# The binaries in it are stripped; their debug information, for crash reports, is in
# shotrig-VERSION-windows-x86-symbols.zip (tools/NAME.debug, which each binary names in its
# .gnu_debuglink, so gdb finds it beside the binary or under a debug folder).
# Then checks what the zip holds. Writes both zips into build/.
#   scripts/windows-package.sh [--check-only ZIP]
set -euo pipefail
cd "$(dirname "$0")/.."
readobj=/usr/lib/llvm-14/bin/llvm-readobj
# Each check reads a listing whole, then matches it: a reader piped into `grep -q`, which stops at
# the first match, can end in a broken pipe, and under pipefail the check would then fail.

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
    local imports
    imports=$("$readobj" --coff-imports "$root/shotrig.dll")
    [[ $imports == *"Symbol: __CxxFrameHandler3"* ]] ||
        fail "the root shotrig.dll does not use Microsoft's exception handling"
    [ -f "$root/README.txt" ] || fail "no README.txt at the top"
    local readme
    readme=$(<"$root/README.txt")
    [[ $readme == *"shotrig.dll"*"game"* && $readme == *"tools"* ]] ||
        fail "README.txt does not say which DLL goes into the game and where the tools are"
    # Debug information is the symbols' zip's, not the shipped binaries'.
    local binary sections
    while IFS= read -r -d '' binary; do
        sections=$("$readobj" --sections "$binary")
        [[ $sections != *"Name: .debug_"* ]] || fail "${binary#"$root/"} carries debug information"
    done < <(find "$root" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)
    for track in orbit close_orbit dolly; do
        [ -f "$root/resource/animation/$track.cam" ] || fail "no resource/animation/$track.cam"
    done
    for file in shotrig.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll shotrig-play.exe camtrack.exe \
        scenes/sample.json README.txt; do
        [ -f "$root/tools/$file" ] || fail "no tools/$file"
    done
    imports=$("$readobj" --coff-imports "$root/tools/shotrig.dll")
    [[ $imports == *"Name: libstdc++-6.dll"* ]] || fail "tools/shotrig.dll is not the MinGW build the tools load"
    imports=$("$readobj" --coff-imports "$root/tools/shotrig-play.exe")
    [[ ${imports,,} == *"name: ws2_32.dll"* ]] || fail "tools/shotrig-play.exe has no --serve (no Winsock)"
    readme=$(<"$root/tools/README.txt")
    [[ $readme == *"never goes into the game"* ]] || fail "tools/README.txt does not say whose DLL it holds"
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
cat >"$stage/$name/README.txt" <<EOF
Shotrig for Windows, for modders.

Into the game: shotrig.dll from this folder (the module, built in Microsoft's C++ ABI) goes into
the game's folder, where the game loads its modules, and the tracks in resource\\animation go
into the game's resource\\animation folder. Nothing else needs to be installed beside the DLL.

The tools are in tools\\ (shotrig-play.exe plays scenes, camtrack.exe makes and converts tracks).
They stay in tools\\, anywhere on the machine; the shotrig.dll in tools\\ is their own build and
never goes into the game. See tools\\README.txt and README.md.

For crash reports: the binaries are stripped; their debug information is in $name-symbols.zip.
EOF

# Each MinGW binary's debug information into NAME.debug in the symbols' tree, the binary stripped
# and linked to it. The game's DLL is linked without debug information: it has none to move.
symbols="$stage/$name-symbols"
mkdir -p "$symbols/tools"
for binary in "$stage/$name"/tools/*.exe "$stage/$name"/tools/*.dll; do
    debug="$symbols/tools/$(basename "$binary").debug"
    i686-w64-mingw32-objcopy --only-keep-debug "$binary" "$debug"
    i686-w64-mingw32-strip --strip-debug --strip-unneeded "$binary"
    i686-w64-mingw32-objcopy --add-gnu-debuglink="$debug" "$binary"
done
rm -f "build/$name-symbols.zip"
(cd "$stage" && cmake -E tar cf "../$name.zip" --format=zip "$name" &&
    cmake -E tar cf "../$name-symbols.zip" --format=zip "$name-symbols")
check "build/$name.zip"
echo "windows-package: $name unpacks to $(du -sh "$stage/$name" | cut -f1), its symbols to $(du -sh "$symbols" | cut -f1)"
