#!/usr/bin/env bash
# The file types as a desktop sees them once the package is installed: our
# MIME package beside the system's database, in a temporary XDG_DATA_HOME,
# asked through xdg-mime (which a GNOME session answers with gio). A .img
# file must be ours although the system also claims *.img.
#
#   mime_test.sh QUVO_MIME_XML
set -euo pipefail
xml=$1
for tool in update-mime-database xdg-mime gio; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/mime/packages"
cp "$xml" "$home/mime/packages/quvo.xml"
update-mime-database "$home/mime" 2>/dev/null
printf '\001\002\003 not a disk' >"$home/scan.img"
printf 'x' >"$home/doc.qvw"
ask() { XDG_DATA_HOME=$home XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1"; }
status=0
for pair in "scan.img application/x-quvo-img" "doc.qvw application/x-quvo-document"; do
    set -- $pair
    got=$(ask "$home/$1")
    [ "$got" = "$2" ] || { echo "$1 is $got, not $2"; status=1; }
done
# The system's own claim is there, so the weight is what decides.
grep -q 'x-raw-disk-image:\*\.img' /usr/share/mime/globs2 || echo "note: the system claims no *.img"
exit "$status"
