#!/usr/bin/env bash
# Brings JUCE 8.0.6 (Debian 13's source package) into the build area once, patched, and prints the
# folder of its tree. Every build folder (normal, sanitizer, fuzz) uses the same tree.
#
# Debian 12 has only JUCE 7, so the source comes from the next release through an apt configuration
# of our own in the cache folder: one deb-src line on the mirror this machine's own Debian sources
# use. The system's apt sources and lists are not touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VANTREL_JUCE_CACHE:-$root/build-juce}
version=8.0.6+ds-2
tree="$cache/juce-8.0.6+ds"
patches=("$root/patches/juce-linux-web-view.patch" "$root/patches/juce-idle-wakeups.patch"
         "$root/patches/juce-vst3-class-names.patch" "$root/patches/juce-vst3-wrapper-resize.patch")

# The tree is ready when it was unpacked and patched with exactly these patches.
stamp=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
is_ready() { [ "$(cat "$tree/.vantrel-ready" 2>/dev/null)" = "$stamp" ]; }

if is_ready; then
    echo "$tree"
    exit 0
fi

# Build folders configured at the same time wait for one fetch.
mkdir -p "$cache"
exec 9>"$cache/.fetch-lock"
flock 9
if is_ready; then
    echo "$tree"
    exit 0
fi

# The machine's own Debian mirror and the key that signs it: the first source of this release's
# main suite, in deb822 (.sources) or one-line (sources.list) form.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
read_mirror() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$codename" '
            function flush() {
                if (uri != "" && (" " suites " ") ~ (" " suite " ")) { print uri " " key; found = 1; exit }
                uri = ""; suites = ""; key = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { $1 = ""; suites = $0 }
            /^Signed-By:/ { key = $2 }
            END { if (!found) flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$codename" '
            $1 == "deb" || $1 == "deb-src" {
                key = ""; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                if ($(i + 1) == suite) { print $i " " key; exit }
            }' "$file"
    done
}
mirror_line=$(read_mirror | head -n 1)
mirror=${mirror_line%% *}
key=${mirror_line#* }
[ "$key" = "$mirror_line" ] && key=""
[ -n "$mirror" ] || { echo "no Debian mirror for '$codename' in the apt sources" >&2; exit 1; }
[ -n "$key" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/download"
echo "deb-src [signed-by=$key] $mirror trixie main" >"$apt_dir/sources.list"
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o APT::Sandbox::User=root -q
)

echo "fetching JUCE $version source" >&2
apt-get "${apt_options[@]}" update >&2
rm -rf "$cache/download"/*
(cd "$cache/download" && apt-get "${apt_options[@]}" source "juce=$version" >&2)

rm -rf "$tree"
mv "$cache/download/juce-8.0.6+ds" "$tree"
rm -rf "$cache/download" "$apt_dir/lists" "$apt_dir/cache"

for patch in "${patches[@]}"; do
    patch -d "$tree" -p1 --forward --quiet <"$patch" >&2
done
echo "$stamp" >"$tree/.vantrel-ready"
echo "$tree"
