#!/usr/bin/env bash
# The standalone program shows our page on a machine without the -dev packages: the unversioned
# library links they bring (libwebkit2gtk-4.1.so, libgtk-3.so and every other lib*.so link) are
# hidden in a private mount namespace, and the page must still answer the window's poll.
set -euo pipefail

if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "skipped: hiding libraries needs root and unshare"
    exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
layer=$(mktemp -d /tmp/vantrel-nodev-XXXXXX)
trap 'rmdir "$layer" 2>/dev/null || true' EXIT

unshare --mount --propagation private bash -s "$layer" "$here/standalone_page.sh" <<'INNER'
set -euo pipefail
layer=$1
lib=/usr/lib/x86_64-linux-gnu
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work"
mount -t overlay overlay -o "lowerdir=$lib,upperdir=$layer/upper,workdir=$layer/work" "$lib"
find "$lib" -maxdepth 1 -type l -name 'lib*.so' -delete
for name in libwebkit2gtk-4.1.so libjavascriptcoregtk-4.1.so libsoup-3.0.so libgtk-3.so libglib-2.0.so; do
    [ ! -e "$lib/$name" ] || { echo "$name is still there"; exit 1; }
done
echo "unversioned library names hidden"
bash "$2"
INNER
