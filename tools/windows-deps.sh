#!/usr/bin/env bash
# Builds the Windows program's libraries with the MinGW-w64 toolchain, from Debian's own sources:
# libzip and libdeflate from their source packages (fetched through a deb-src entry of this
# script's own, without touching the machine's apt sources) and GoogleTest from
# /usr/src/googletest. Installs them as static libraries under PREFIX; does nothing when they are
# there already.
#   tools/windows-deps.sh PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
work="$prefix/.work"
stamp="$prefix/.built"
sources=(libzip libdeflate)
patches=("$here"/patches/*.patch)
wanted="libzip libdeflate googletest $(cat "$0" "${patches[@]}" | md5sum | cut -c1-12)"
[[ -f "$stamp" && "$(cat "$stamp")" == "$wanted" ]] && exit 0

rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/sources" "$work/src"

# The same archive as the machine's own Debian entry, for source packages only.
uris=$(awk '/^URIs:/ {print; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[[ -n "$uris" ]] || uris="URIs: http://deb.debian.org/debian"
cat >"$work/apt/sources/src.sources" <<EOF
Types: deb-src
$uris
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources"
             -o "Dir::State::Lists=$work/apt/lists" -o Debug::NoDropPrivs=1 -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
(cd "$work/src" && apt-get "${apt_options[@]}" source --download-only -qq "${sources[@]}")
for dsc in "$work"/src/*.dsc; do
  (cd "$work/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done
# Our own changes to libzip: tools/patches/libzip-*.patch.
for patch in "$here"/patches/libzip-*.patch; do
  patch -d "$work"/src/libzip-*/ -p1 --quiet <"$patch"
done

cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix")

cmake -S "$work"/src/libzip-*/ -B "$work/build-libzip" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >/dev/null
cmake --build "$work/build-libzip" --target install >/dev/null

# libdeflate 1.14 builds with its own Makefile.
make -C "$work"/src/libdeflate-*/ CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
  libdeflatestatic.lib >/dev/null
install -D -m 644 "$work"/src/libdeflate-*/libdeflatestatic.lib "$prefix/lib/libdeflate.a"
install -D -m 644 "$work"/src/libdeflate-*/libdeflate.h "$prefix/include/libdeflate.h"

cmake -S /usr/src/googletest -B "$work/build-googletest" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF \
  -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build "$work/build-googletest" --target install >/dev/null

rm -rf "$work"
echo "$wanted" >"$stamp"
