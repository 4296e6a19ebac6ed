#!/usr/bin/env bash
# Vantrel.vst3 loads on any x86-64 Linux desktop: its library needs only what every desktop has
# (glibc, libstdc++, X11 and xcb, freetype, fontconfig, libpng, libjpeg, zlib) and what those
# themselves load. WebKit and GTK are opened only at run time.
set -euo pipefail

: "${VANTREL_BUILD_DIR:?}"
library="$VANTREL_BUILD_DIR/wrappers/Vantrel_artefacts/Release/VST3/Vantrel.vst3/Contents/x86_64-linux/Vantrel.so"
[ -f "$library" ] || { echo "no $library"; exit 1; }

desktop='^(linux-vdso\.so\.1|ld-linux-x86-64\.so\.2|libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libX[A-Za-z0-9]*\.so\.[0-9]+|libxcb[a-z0-9-]*\.so\.[0-9]+|libfreetype\.so\.6|libfontconfig\.so\.1|libpng16\.so\.16|libjpeg\.so\.62|libz\.so\.1)$'

listing=$(ldd "$library")
echo "$listing"
if grep -q "not found" <<<"$listing"; then
    echo "a library is missing"; exit 1
fi

names() { awk '{ print $1 }' | sed 's|.*/||'; }

# What the desktop libraries bring along themselves (brotli for freetype, expat for fontconfig...).
allowed=$(ldd "$library" | names | grep -E "$desktop" || true)
brought=""
for name in $allowed; do
    path=$(ldd "$library" | awk -v n="$name" '$1 == n && $3 ~ /^\// { print $3 }')
    [ -n "$path" ] && brought+=$(ldd "$path" | names)$'\n'
done

status=0
for name in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    grep -qE "$desktop" <<<"$name" || { echo "needs $name, which a desktop may not have"; status=1; }
done
for name in $(names <<<"$listing"); do
    grep -qE "$desktop" <<<"$name" || grep -qxF "$name" <<<"$brought" \
        || { echo "loads $name, which no desktop library brings"; status=1; }
done
[ "$status" -eq 0 ] && echo "bundle libraries: ok"
exit "$status"
