#!/bin/sh
# The scaling curve as an SVG: throughput and p99 against clients, one line
# per client and path, from bank-postgres-bench --scaling's CSV.
#   sh bench/plot_scaling.sh docs/scaling.csv docs/scaling.svg
set -eu
csv=${1:?usage: plot_scaling.sh CSV SVG}
svg=${2:?usage: plot_scaling.sh CSV SVG}
command -v gnuplot >/dev/null || { echo "plot_scaling.sh: gnuplot is not installed" >&2; exit 1; }
[ -r "$csv" ] || { echo "plot_scaling.sh: cannot read $csv" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One data file per series, measured rows only: clients tps p99.
series=""
for path in direct pgbouncer; do
    for client in bank-server pgbench; do
        awk -F, -v p="$path" -v c="$client" \
            'NR > 1 && $2 == p && $3 == c && $4 == "measured" { print $1, $5, $7 }' \
            "$csv" > "$work/$client-$path.dat"
        [ -s "$work/$client-$path.dat" ] && series="$series $client-$path"
    done
done
[ -n "$series" ] || { echo "plot_scaling.sh: no measured rows in $csv" >&2; exit 1; }
# Rows the bench could not measure yet are named under the plot, not drawn.
missing=$(awk -F, 'NR > 1 && $4 != "measured" { print $3 " through " $2 ": " $4 }' "$csv" | sort -u |
    sed 's/ through direct/, direct/' | paste -sd ';' - | sed 's/;/; /g')
tps_plot=""
p99_plot=""
for s in $series; do
    case $s in
        bank-server-direct) style='lw 2 lc rgb "#1f77b4" dt 1 pt 7' ;;
        pgbench-direct) style='lw 2 lc rgb "#ff7f0e" dt 1 pt 5' ;;
        bank-server-pgbouncer) style='lw 2 lc rgb "#2ca02c" dt 2 pt 6' ;;
        *) style='lw 2 lc rgb "#d62728" dt 2 pt 4' ;;
    esac
    title=$(echo "$s" | sed 's/-direct$/, direct/; s/-pgbouncer$/, through pgbouncer/')
    tps_plot="$tps_plot${tps_plot:+, }'$work/$s.dat' using 1:2 with linespoints $style title '$title'"
    p99_plot="$p99_plot${p99_plot:+, }'$work/$s.dat' using 1:3 with linespoints $style title '$title'"
done
gnuplot <<GNUPLOT
set terminal svg size 900,440 dynamic noenhanced font "sans,11" background rgb "white" dashed
set output "$svg"
set multiplot layout 1,2 title "$missing"
set logscale x 2
set xtics (1, 8, 32, 64, 128)
set xlabel "clients"
set grid
set key top left
set title "transactions per second"
set yrange [0:*]
plot $tps_plot
set title "p99 latency, ms"
set logscale y 10
set yrange [*:*]
set key top left
plot $p99_plot
unset multiplot
GNUPLOT
echo "plot_scaling.sh: $svg"
