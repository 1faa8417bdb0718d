#!/usr/bin/env bash
# The viewer's file types: the shared-mime-info definitions build a MIME database without a
# warning, give each of our patterns its type, and the desktop entry declares exactly the types
# defined there plus DICOM, which the system's database defines.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
xml=$here/../../resources/mime/tessaron.xml
desktop=$here/../../resources/tessaron.desktop
work=$(mktemp -d /tmp/tessaron-mime.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$xml" "$work/mime/packages/"
if ! XDG_DATA_DIRS=$work XDG_DATA_HOME=$work update-mime-database "$work/mime" >"$work/log" 2>&1 || [ -s "$work/log" ]; then
    echo "update-mime-database: $(cat "$work/log")" >&2
    exit 1
fi
for expected in "application/x-tessaron-volume:\*.dat" "image/x-nifti:\*.nii" \
    "image/x-nifti:\*.nii.gz" "image/x-nrrd:\*.nrrd" "image/x-nrrd:\*.nhdr"; do
    grep -q ":$expected\$" "$work/mime/globs2" || { echo "no glob $expected" >&2; exit 1; }
done
grep -q "image/x-nifti" "$work/mime/magic" || { echo "no NIfTI magic" >&2; exit 1; }
grep -q "image/x-nrrd" "$work/mime/magic" || { echo "no NRRD magic" >&2; exit 1; }
defined=$( (sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$xml"; echo application/dicom) | sort)
declared=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
if [ "$defined" != "$declared" ]; then
    echo "desktop entry declares: $declared; defined: $defined" >&2
    exit 1
fi
echo "ok: $(echo $declared)"
