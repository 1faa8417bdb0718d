#!/usr/bin/env bash
# The side-by-side sweep of ../shared/bench-vtk/sweep.sh (same volumes, rays, views, transfer
# function, medians, one line per cell and the worst cell last) with the light on on both sides:
# tessaron-render --light against VTK's caster with shading on (bench_vtk.py --shade 1). The VTK
# side, its phantom and its cache are those of the shared scripts; the cells are the same.
#
# usage: scripts/sweep-light.sh BUILD_BIN_DIR [VOLUMES] [IMAGES] [STEPS] [MODES] [FILTERS] [THREADS]
#   (defaults as sweep.sh: 256x256x256,384x384x300,512x512x512  256,512,1024  0.25,0.5,1.0,2.0
#    composite,max-intensity,first-hit  trilinear,nearest  2)
# Maximum intensity is not shaded on either side; it is left out unless asked for.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vtkdir=${TESSARON_BENCH_VTK:-$here/../../shared/bench-vtk}
[ -f "$vtkdir/bench_vtk.py" ] || vtkdir=/work/shared/bench-vtk
bin=${1:?usage: sweep-light.sh BUILD_BIN_DIR [VOLUMES] [IMAGES] [STEPS] [MODES] [FILTERS] [THREADS]}
vols=${2:-256x256x256,384x384x300,512x512x512}; imgs=${3:-256,512,1024}; steps=${4:-0.25,0.5,1.0,2.0}
modes=${5:-composite,first-hit}; filters=${6:-trilinear,nearest}; threads=${7:-2}
R=$bin/tessaron-render
[ -x "$R" ] || { echo "no tessaron-render in $bin"; exit 2; }
for p in python3-vtk9 python3-numpy xvfb bc; do
    dpkg -s "$p" >/dev/null 2>&1 || { echo "missing $p: run ../shared/bench-vtk/sweep.sh once"; exit 2; }
done
work=${TMPDIR:-/tmp}/tessaron-sweep; mkdir -p "$work"
# A display file of an earlier run would name a display that is gone: start from none.
rm -f "$work/display-light"
Xvfb -displayfd 3 -screen 0 1280x1280x24 -nolisten tcp -noreset 3>"$work/display-light" >/dev/null 2>&1 & xpid=$!
trap 'kill $xpid 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$work/display-light" ] && break; sleep 0.1; done
disp=:$(cat "$work/display-light")
PTS="500:0.0:ffffff 1200:0.2:ffffff 3000:0.8:ffffff"; HIT=1500
worst=""; worst_r=1000000
for vol in ${vols//,/ }; do
    IFS=x read -r nx ny nz <<<"$vol"
    dat=$work/p$vol.dat; raw=$work/p$vol.raw
    [ -f "$raw" ] || /usr/bin/python3 "$vtkdir/gen_phantom.py" "$nx" "$ny" "$nz" "$raw" >/dev/null
    if [ ! -f "$dat" ]; then
        /usr/bin/python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<3H',$nx,$ny,$nz))" > "$dat"
        cat "$raw" >> "$dat"
    fi
    m=$(printf '%s\n' "$nx" "$ny" "$nz" | sort -n | tail -1); ps=$((m / 2))
    for img in ${imgs//,/ }; do for step in ${steps//,/ }; do for mode in ${modes//,/ }; do for f in ${filters//,/ }; do
        case $mode in
            composite) vb=composite; vtf="pts:500:0,1200:0.2,3000:0.8"; ours=(--mode composite);;
            max-intensity) vb=mip; vtf="pts:500:0,1200:0.2,3000:0.8"; ours=(--mode max-intensity);;
            first-hit) vb=composite; vtf="pts:$((HIT - 1)):0,$HIT:1,4095:1"; ours=(--mode first-hit --hit-value $HIT);;
        esac
        vi=linear; ofl=(--trilinear); [ "$f" = nearest ] && { vi=nearest; ofl=(); }
        v=$(DISPLAY=$disp /usr/bin/python3 "$vtkdir/bench_vtk.py" "$raw" "$nx" "$ny" "$nz" --sizes "$img" --blends $vb \
              --steps "$step" --threads "$threads" --naz 2 --reps 2 --ps $ps --interp $vi --tf "$vtf" --shade 1 2>/dev/null |
            /usr/bin/python3 -c "import sys,json; [print(round(1000*d['median_timetodraw_s'],2)) for d in map(json.loads,sys.stdin) if 'median_timetodraw_s' in d]" | tail -1)
        all=()
        for az in 0.1222 1.6930; do for rep in 1 2; do
            args=("$dat" -o "$work/out-light.png" --quiet --stats --light "${ours[@]}" --size "$img" --step "$step" "${ofl[@]}" --threads "$threads"
                  --rotate 1,0,0,0.1745 --rotate 0,1,0,$az)
            for p in $PTS; do args+=(--point "$p"); done
            all+=("$("$R" "${args[@]}" | awk -F': *' '$1=="cast_seconds"{print $2*1000}')")
        done; done
        t=$(printf '%s\n' "${all[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
        if [ -z "$v" ] || [ -z "$t" ]; then echo "$vol img $img step $step $mode $f light: run failed"; continue; fi
        r=$(echo "scale=2; $v / $t" | bc)
        echo "$vol img $img step $step $mode $f light: VTK $v ms, ours $t ms, ratio ${r}x"
        if [ "$(echo "$r < $worst_r" | bc)" = 1 ]; then worst_r=$r; worst="$vol img $img step $step $mode $f light (VTK $v ms, ours $t ms)"; fi
    done; done; done; done
done
echo "worst cell: ${worst_r}x at $worst"
