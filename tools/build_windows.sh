#!/usr/bin/env bash
# Cross-builds the suite as native Windows programs into build-windows/ (the
# programs in build-windows/suite/), installing what it needs first. The
# tests run under Wine: ctest --test-dir build-windows. Then builds the
# programs once more for release, stripped, and packs them with the batch
# scripts into the installer build-windows/Tessaly-Setup.exe.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-windows
release=$build/release

"$root/tools/install_deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
configure() {
    cmake -S "$root" -G Ninja -DTESSALY_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=$root/tools/wine_run.sh;--prefix;$build/wineprefix" \
        "${launcher[@]}" "$@" >/dev/null
}
configure -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

# Optimised as the tested build is (GCC 12 at -O3 also warns falsely of
# overlapping copies inside std::string), without debug information: the
# install strips the programs (linked statically by the toolchain file, so
# the build's own tools run under Wine too).
configure -B "$release" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DBUILD_TESTING=OFF
cmake --build "$release" --parallel "$(nproc)"
stage=$release/stage
rm -rf "$stage"
cmake --install "$release" --prefix "$stage" --strip >/dev/null
# What the installer puts in place is what its uninstaller removes, by name;
# every program but the console relay gets a Start-menu entry with its
# description. The settings file goes in only where there is none, and stays.
: >"$release/files.nsh"
: >"$release/remove.nsh"
: >"$release/entries.nsh"
for file in "$stage"/*; do
    name=$(basename "$file")
    [[ $name == Einstellungen.ini ]] && continue
    echo "File \"$file\"" >>"$release/files.nsh"
    echo "Delete \"\$INSTDIR\\$name\"" >>"$release/remove.nsh"
    program=${name%.exe}
    if [[ $name == *.exe && $name != Forwick.exe ]]; then
        description="Nimmt den Livestream des Senders $program als Videodatei auf"
        [[ $program == Status ]] &&
            description="Zeigt den Fortschritt der laufenden Aufnahmen und spielt sie ab"
        echo "!insertmacro \${OP} $program \"$description\"" >>"$release/entries.nsh"
    fi
done
version=$(sed -n 's/^set(TESSALY_VERSION \(.*\))$/\1/p' "$root/cmake/Tessaly.cmake")
makensis -V2 -INPUTCHARSET UTF8 -DFILES="$release/files.nsh" -DREMOVE="$release/remove.nsh" \
    -DENTRIES="$release/entries.nsh" -DSETTINGS="$stage/Einstellungen.ini" -DVERSION="$version" \
    -DICON="$release/resources/Status.ico" -DOUTFILE="$build/Tessaly-Setup.exe" \
    "$root/tools/windows/installer.nsi"
