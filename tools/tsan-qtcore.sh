#!/bin/sh
# Builds QtCore with ThreadSanitizer, for the sanitizer run of the threaded tests
# (tools/test-sanitizers.sh tsan), and prints the folder that holds it.
#
# Why: Debian's Qt is not instrumented, so the sanitizer can't see how Qt's event queue, its
# mutexes and its shared data order the threads, and reports every queued signal as a race;
# hiding everything called from QtCore would hide our own races too. So the same QtCore as the
# installed one (Debian's source package of the installed version, with Debian's patches and
# features) is built with the sanitizer and put first on the library path of the tests. The
# other Qt libraries stay Debian's. It is never installed.
#
#   tools/tsan-qtcore.sh [folder]      (default build-tsan-qt; a finished build is kept)
# Needs the Debian source of qtbase: run as root it adds a deb-src entry for the configured
# Debian archive when there is none, and installs what the build needs.
set -eu
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-tsan-qt}")
version=$(dpkg-query -W -f='${Version}' libqt5core5a)
lib="$dir/build/lib"

if [ -f "$lib/libQt5Core.so.5" ] && [ "$(cat "$dir/version" 2>/dev/null)" = "$version" ]; then
    echo "$lib"
    exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# The features must be those of the installed QtCore (glib, ICU, system PCRE2, ...): the tests
# are built against its headers.
$SUDO apt-get install -y -qq --no-install-recommends dpkg-dev clang libglib2.0-dev libicu-dev \
    libdouble-conversion-dev libpcre2-dev zlib1g-dev >&2

if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
    echo "tsan-qtcore.sh: adding a deb-src entry for the configured Debian archive" >&2
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] || continue
        sed -e 's/^Types: deb$/Types: deb-src/' "$sources"
    done | $SUDO tee /etc/apt/sources.list.d/orva-deb-src.sources >/dev/null
    $SUDO apt-get update -qq >&2
fi

rm -rf "$dir"
mkdir -p "$dir/download" "$dir/build"
(cd "$dir/download" && apt-get source -qq --download-only "qtbase-opensource-src=$version" >&2)
dpkg-source -x --no-check "$dir"/download/*.dsc "$dir/src" >&2

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# Debian's folders, so that Qt finds the installed plugins and translations. Only QtCore and
# the tools it needs are built; nothing is installed.
(cd "$dir/build" && "$dir/src/configure" -opensource -confirm-license -release -shared \
    -platform linux-clang -sanitize thread \
    -prefix /usr -libdir "/usr/lib/$multiarch" -archdatadir "/usr/lib/$multiarch/qt5" \
    -plugindir "/usr/lib/$multiarch/qt5/plugins" -datadir /usr/share/qt5 \
    -translationdir /usr/share/qt5/translations -sysconfdir /etc/xdg \
    -glib -icu -system-doubleconversion -system-pcre -system-zlib \
    -no-feature-relocatable -no-mimetype-database -no-rpath \
    -no-gui -no-widgets -no-dbus -no-opengl -no-openssl -no-sql-sqlite \
    -nomake examples -nomake tests >&2)
mkdir -p "$dir/build/src"
(cd "$dir/build/src" && ../bin/qmake "$dir/src/src/src.pro" >&2 &&
    make -j"$(nproc)" sub-corelib-make_first >&2)
echo "$version" >"$dir/version"
echo "$lib"
