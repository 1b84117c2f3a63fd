#!/usr/bin/env bash
# Plots what `zelk bench` reports against the number of boxes in one host: CPU per instance per
# audio second and resident memory per instance, for K = 1, 16, 64, 256, in virtual time and in
# real time. Every K runs in a process of its own (the host is one per process).
#
#   tools/plot-bench.sh BUILD_DIR [OUT.png]     (default docs/bench-scaling.png)
#
# Environment: BENCH_KS ("1 16 64 256"), BENCH_SECONDS (virtual-time audio per run, 10),
# BENCH_REALTIME_SECONDS (per real-time run, 5; 0 leaves real time out), BENCH_FROM (the
# OUT.json of an earlier run: draw that again instead of running anything).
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


: > "$work/runs.json"
# A run's line of OUT.json: its K and the plotted figures, for the series of its clock.
add_point() { # json line
  local clock k
  clock=$(sed -n 's/.*"clock": "\([a-z_]*\)".*/\1/p' <<< "$1")
  k=$(sed -n 's/.*"instances": \([0-9]*\),.*/\1/p' <<< "$1")
  printf '%s %s %s\n' "$k" "$(sed -n 's/.*"cpu_ms_per_instance_per_audio_s": \([^,]*\),.*/\1/p' <<< "$1")" \
    "$(sed -n 's/.*"resident_bytes_per_instance": \([^,]*\),.*/\1/p' <<< "$1")" >> "$work/${clock%_time}.dat"
}
run_series() { # extra options...
  for k in $ks; do
    echo "plot-bench: $k instances, $*" >&2
    "$zelk" bench --json --instances "$k" "$@" | tr -d '\n' | sed 's/  */ /g' >> "$work/runs.json"
    echo >> "$work/runs.json"
  done
}
if [ -n "${BENCH_FROM:-}" ]; then
  cp "$BENCH_FROM" "$work/runs.json"
else
  run_series --duration "$seconds"
  [ "$realtime_seconds" = 0 ] || run_series --duration "$realtime_seconds" --realtime
fi
: > "$work/virtual.dat"
: > "$work/real.dat"
while IFS= read -r line; do [ -n "$line" ] && add_point "$line"; done < "$work/runs.json"
plots_cpu="'$work/virtual.dat' using 1:2 with linespoints title 'virtual time'"
plots_mem="'$work/virtual.dat' using 1:(\$3/1048576) with linespoints title 'virtual time'"
if [ -s "$work/real.dat" ]; then
  plots_cpu+=", '$work/real.dat' using 1:2 with linespoints title 'real time'"
  plots_mem+=", '$work/real.dat' using 1:(\$3/1048576) with linespoints title 'real time'"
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
set key top center
set yrange [0:*]
set ylabel "CPU ms per instance per audio second"
plot $plots_cpu
set ylabel "resident MiB per instance"
plot $plots_mem
unset multiplot
PLOT
mv "$out.tmp" "$out"
[ "${BENCH_FROM:-}" = "${out%.png}.json" ] || cp "$work/runs.json" "${out%.png}.json"
echo "plot-bench: wrote $out and ${out%.png}.json" >&2
