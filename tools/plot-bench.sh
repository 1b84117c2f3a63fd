#!/usr/bin/env bash
# Plots what `zelk bench` reports against the number of boxes in one host: CPU per instance per
# audio second and resident memory per instance, for K = 1, 16, 64, 256, in virtual time and in
# real time. Every K runs in a process of its own (the host is one per process).
#
#   tools/plot-bench.sh BUILD_DIR [OUT.png]     (default docs/bench-scaling.png)
#
# Environment: BENCH_KS ("1 16 64 256"), BENCH_SECONDS (virtual-time audio per run, 10),
# BENCH_REALTIME_SECONDS (per real-time run, 5; 0 leaves real time out).
# Needs gnuplot (Debian: gnuplot-nox). The raw JSON of every run is kept beside the picture as
# OUT.json, one object a line, so each point can be traced to its run.
set -euo pipefail
build=${1:?usage: tools/plot-bench.sh BUILD_DIR [OUT.png]}
out=${2:-docs/bench-scaling.png}
zelk="$build/bin/zelk"
[ -x "$zelk" ] || { echo "plot-bench: no zelk at $zelk (build first)" >&2; exit 2; }
command -v gnuplot >/dev/null || { echo "plot-bench: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 2; }
ks=${BENCH_KS:-1 16 64 256}
seconds=${BENCH_SECONDS:-10}
realtime_seconds=${BENCH_REALTIME_SECONDS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One number of a report; the writer puts each member on a line of its own.
member() { sed -n "s/^ *\"$1\": \\([^,]*\\),\\{0,1\\}\$/\\1/p" "$2" | head -n 1; }

: > "$work/runs.json"
run_series() { # name, extra options...
  local name=$1; shift
  : > "$work/$name.dat"
  for k in $ks; do
    echo "plot-bench: $name, $k instances" >&2
    "$zelk" bench --json --instances "$k" "$@" > "$work/one.json"
    tr -d '\n' < "$work/one.json" | sed 's/  */ /g' >> "$work/runs.json"
    echo >> "$work/runs.json"
    printf '%s %s %s %s\n' "$k" "$(member cpu_ms_per_instance_per_audio_s "$work/one.json")" \
      "$(member resident_bytes_per_instance "$work/one.json")" "$(member realtime_factor "$work/one.json")" \
      >> "$work/$name.dat"
  done
}
run_series virtual --duration "$seconds"
plots_cpu="'$work/virtual.dat' using 1:2 with linespoints title 'virtual time'"
plots_mem="'$work/virtual.dat' using 1:(\$3/1048576) with linespoints title 'virtual time'"
if [ "$realtime_seconds" != 0 ]; then
  run_series realtime --duration "$realtime_seconds" --realtime
  plots_cpu+=", '$work/realtime.dat' using 1:2 with linespoints title 'real time'"
  plots_mem+=", '$work/realtime.dat' using 1:(\$3/1048576) with linespoints title 'real time'"
fi

gnuplot <<PLOT
set terminal pngcairo size 1000,420 font "DejaVu Sans,11" noenhanced
set output "$out.tmp"
set multiplot layout 1,2 title "zelk bench: default norv.scope~ boxes in one host ($(date -u +%Y-%m-%d), $(nproc) cores)"
set logscale x 2
set xrange [0.7:400]
set xtics ($(echo "$ks" | sed 's/\([0-9][0-9]*\)/"\1" \1/g; s/ "/, "/g'))
set xlabel "boxes in one host (K)"
set grid
set key top right
set yrange [0:*]
set ylabel "CPU ms per instance per audio second"
plot $plots_cpu
set ylabel "resident MB per instance"
plot $plots_mem
unset multiplot
PLOT
mv "$out.tmp" "$out"
cp "$work/runs.json" "${out%.png}.json"
echo "plot-bench: wrote $out and ${out%.png}.json" >&2
