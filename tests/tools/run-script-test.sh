#!/usr/bin/env bash
# ./run's build logic, without building anything: a copy of ./run in a scratch folder with a
# stand-in cmake that records its calls. The first ./run configures build/ (Ninja, Release), every
# later one only builds; each builds nothing but the programs it runs; the demo volume is made
# when it is absent or older than its tool; the viewer gets the demo volume or the given files.
# With the real build folder given, also checks that building there again does not re-run CMake.
#
# Usage: run-script-test.sh SOURCE_DIR [BUILD_DIR]
set -uo pipefail
source_dir=$1
real_build=${2:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d /tmp/tessaron-run-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
fakebin=$work/bin
mkdir -p "$tree/scripts" "$fakebin"
cp "$source_dir/run" "$tree/run"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/deps.sh"  # packages are ./test's business
chmod +x "$tree/run" "$tree/scripts/deps.sh"

# Stand-in programs, each logging its call to $work/calls.
cat >"$fakebin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
if [ "$1" = "-S" ]; then
    mkdir -p build && touch build/CMakeCache.txt
    exit 0
fi
mkdir -p build/bin
for p in tessaron tessaron-render tessaron-phantom; do
    [ -e "build/bin/$p" ] && continue  # an up-to-date build leaves its programs untouched
    cat >"build/bin/$p" <<EOS
#!/usr/bin/env bash
echo "$p \$*" >>"$CALLS"
if [ "$p" = tessaron-phantom ]; then echo volume >"\$2"; fi
EOS
    chmod +x "build/bin/$p"
done
EOF
printf '#!/usr/bin/env bash\nexit 0\n' >"$fakebin/ninja"
chmod +x "$fakebin/cmake" "$fakebin/ninja"

export CALLS=$work/calls
run() {  # run LOGNAME [env assignments...] -- [./run arguments...]
    local name=$1; shift
    local envs=()
    while [ "$1" != "--" ]; do envs+=("$1"); shift; done
    shift
    : >"$CALLS"
    (cd "$tree" && env PATH="$fakebin:$PATH" "${envs[@]}" ./run "$@") >"$work/$name.out" 2>&1 ||
        fail "$name: ./run failed: $(cat "$work/$name.out")"
}
configures() { grep -q '^cmake -S' "$CALLS"; }

# 1. Fresh tree with a display: configure once (Ninja, Release), build the viewer and the tool.
run first DISPLAY=:77 TESSARON_RUN_NO_START=1 --
configures || fail "first run: no configure step"
grep -q '^cmake -S \. -B build -G Ninja -DCMAKE_BUILD_TYPE=Release' "$CALLS" ||
    fail "first run: configure is not Ninja/Release in build/: $(grep '^cmake -S' "$CALLS")"
grep -qx 'cmake --build build -j[0-9]* --target tessaron tessaron-phantom' "$CALLS" ||
    fail "first run: builds other targets than the viewer and the tool: $(grep -- '--build' "$CALLS")"
grep -q '^tessaron-phantom -o data/phantom.dat' "$CALLS" || fail "first run: no demo volume made"
[ -f "$tree/data/phantom.dat" ] || fail "first run: data/phantom.dat missing"
grep -q '^tessaron ' "$CALLS" && fail "first run: started the viewer despite TESSARON_RUN_NO_START"

# 2. Nothing changed: no configure, the same build call, the demo volume kept.
touch -d '1 minute' "$tree/data/phantom.dat"
run second DISPLAY=:77 TESSARON_RUN_NO_START=1 --
configures && fail "second run re-ran the CMake configure step: $(grep '^cmake -S' "$CALLS")"
grep -q 'Configuring' "$work/second.out" && fail "second run says it configures"
grep -qx 'cmake --build build -j[0-9]* --target tessaron tessaron-phantom' "$CALLS" ||
    fail "second run: build call missing or different: $(grep -- '--build' "$CALLS")"
grep -q '^tessaron-phantom' "$CALLS" && fail "second run: made the demo volume again"

# 3. A newer tool (a changed generator) makes the demo volume again.
touch -d '2 minutes' "$tree/build/bin/tessaron-phantom"
run newer-tool DISPLAY=:77 TESSARON_RUN_NO_START=1 --
grep -q '^tessaron-phantom -o data/phantom.dat' "$CALLS" ||
    fail "a tool newer than data/phantom.dat did not remake it"

# 4. The viewer starts on the demo volume, or on the files given.
run start DISPLAY=:77 --
grep -qx 'tessaron data/phantom.dat' "$CALLS" || fail "viewer not started on the demo volume"
run start-file DISPLAY=:77 -- other.dat
grep -qx 'tessaron other.dat' "$CALLS" || fail "viewer not started on the given file"

# 5. No display: the headless renderer instead of the viewer, still no configure.
run headless DISPLAY= WAYLAND_DISPLAY= --
configures && fail "headless run re-ran the CMake configure step"
grep -qx 'cmake --build build -j[0-9]* --target tessaron-render tessaron-phantom' "$CALLS" ||
    fail "headless run: wrong targets: $(grep -- '--build' "$CALLS")"
grep -q '^tessaron-render data/phantom.dat -o data/phantom.png' "$CALLS" ||
    fail "headless run: no picture rendered"
grep -q '^tessaron ' "$CALLS" && fail "headless run started the viewer"

# 6. The real build folder (the one ./test built): building the tool again, with nothing changed,
#    does not re-run CMake.
if [ -n "$real_build" ] && [ -f "$real_build/CMakeCache.txt" ]; then
    if again=$(cmake --build "$real_build" --target tessaron-phantom 2>&1); then
        grep -qi 're-running cmake' <<<"$again" &&
            fail "the build in $real_build re-ran CMake with nothing changed: $again"
    else
        fail "building tessaron-phantom in $real_build failed: $again"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "run script: all checks passed"
