#!/usr/bin/env bash
# The programs' command lines without any display: tessaron --help and --version answer and end
# with status 0 before the window system is touched; the version is the build's one version
# (CMake's project version); every usage error of every program ends with status 2; and the
# README and tessaron-render --help describe the samples alike.
set -u
here=$(cd "$(dirname "$0")" && pwd)
TESSARON=${TESSARON:-$here/../../build/bin/tessaron}
bin=$(dirname "$TESSARON")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}
# No display of any kind, and Qt left to choose its platform (xcb, which needs one).
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$out/stdout" 2>"$out/stderr"
    status=$?
}

version=$(sed -n 's/^project(Tessaron VERSION \([0-9.]*\) .*/\1/p' "$here/../../CMakeLists.txt")
[ -n "$version" ] || { echo "FAIL: no project version in CMakeLists.txt" >&2; exit 1; }

for option in --help -h; do
    run "$TESSARON" "$option"
    check "tessaron $option ends with 0 without a display (status $status)" [ "$status" -eq 0 ]
    check "tessaron $option prints the usage" grep -q '^Usage: tessaron' "$out/stdout"
done
for option in --version -v; do
    run "$TESSARON" "$option"
    check "tessaron $option ends with 0 without a display (status $status)" [ "$status" -eq 0 ]
    check "tessaron $option prints the build's version $version ($(cat "$out/stdout"))" \
        [ "$(cat "$out/stdout")" = "tessaron $version" ]
done
run "$TESSARON" -platform offscreen --version
check "Qt's own options may come before --version (status $status)" [ "$status" -eq 0 ]

# Usage errors: status 2 from every program, also the viewer without a display.
for case in "tessaron --no-such-option" "tessaron one.dat two.dat" \
    "tessaron-render --no-such-option" "tessaron-import --no-such-option" \
    "tessaron-phantom --no-such-option"; do
    read -r program args <<<"$case"
    [ -x "$bin/$program" ] || continue
    # shellcheck disable=SC2086
    run "$bin/$program" $args
    check "$case ends with status 2 (status $status)" [ "$status" -eq 2 ]
done

# The sample type: what the loader reads (signed 16-bit, int16), alike in both.
"$bin/tessaron-render" --help >"$out/help" 2>&1
check "tessaron-render --help calls the samples signed 16-bit (int16)" \
    grep -q 'signed 16-bit (int16) samples' "$out/help"
check "tessaron-render --help says nothing of uint16 samples" \
    bash -c "! grep -q 'uint16 samples' '$out/help'"
check "the README calls the samples signed 16-bit (int16)" \
    grep -q 'samples as little-endian signed 16-bit values (int16)' "$here/../../README.md"

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "PASS"
