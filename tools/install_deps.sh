#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run, skipping
# what is present, and makes the German locale the tests pin. With --linux only
# what the Linux programs and their tests need, without the Windows build.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libcurl4-openssl-dev libgtest-dev libcpp-httplib-dev
    ffmpeg nginx mkvtoolnix at xvfb xauth fonts-liberation fonts-dejavu-core locales procps
    # Qt's SVG plugin draws the window icons; desktop-file-validate checks the menu entries.
    libqt6svg6 desktop-file-utils
    # The server-variant test: certificates made for the run, a gzipped playlist.
    openssl zlib1g-dev
    # Builds of a fresh clone reuse what any checkout of the tree compiled before.
    ccache
)
windows_packages=(
    # The Windows build: cross compiler, GoogleTest sources, Wine for its tests, and
    # what Wine's windows need beyond its own dependencies (Tahoma, X extensions, TLS).
    g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine
    libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3 libgnutls30
    # The programs' icons, drawn as SVG, made into .ico files for their resources.
    librsvg2-bin icoutils
    # The Windows installer.
    nsis
)
[[ ${1:-} == --linux ]] || packages+=("${windows_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

# Read whole first: grep -q ending early would leave the writer a broken pipe,
# which pipefail counts as a failure.
locales=$(locale -a 2>/dev/null) || true
if ! grep -qi '^de_DE\.utf-\?8$' <<<"$locales"; then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
