#!/bin/sh
# Times the version scan against grep and against a plain loop of the same
# file calls (bench/scanloop.cc) on the same data file, times it on a file
# dense with version numbers, measures the scan's peak resident memory on
# files of several sizes and, when valgrind is installed, counts the
# instructions per byte of the scan and of the loop.
#
#   bench/scan.sh [verscan [verscan.exe]]
#
# The programs come from the arguments, else from VERSCAN_LINUX and
# VERSCAN_WIN32, else from build/verscan and build-win32/verscan.exe in the
# repository; the loop from VERSCAN_SCANLOOP, else bench/verscan_scanloop
# beside verscan.  The Windows build is timed under Wine on a 64 KiB file
# when it exists.  Environment: RUNS (default 11), SIZE_MIB (default 64),
# DENSE_MIB (default 4), MEMORY_SIZES_MIB (default "16 64 256"),
# CALLGRIND_MIB (default 4).  Times and ratios are given as the median of
# the runs with their range (the lowest and the highest).
#
# Targets: the median time ratio verscan/grep at most 10, verscan/loop at
# most 1.25, at most 50 instructions per byte, and peak memory under 3 MiB
# whatever the size of the file.  The exit status is 1 when a target is
# missed, each named on the standard error.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
linux=${1:-${VERSCAN_LINUX:-$repo/build/verscan}}
win32=${2:-${VERSCAN_WIN32:-$repo/build-win32/verscan.exe}}
runs=${RUNS:-11}
size_mib=${SIZE_MIB:-64}
memory_sizes=${MEMORY_SIZES_MIB:-16 64 256}
callgrind_mib=${CALLGRIND_MIB:-4}
dense_mib=${DENSE_MIB:-4}
target_ratio=10
target_loop_ratio=1.25
target_per_byte=50
target_kib=3072
# The targets missed, one a line: any makes the exit status 1.
missed=""
# miss TEXT: records a target missed.
miss() {
    missed="$missed
  $1"
}
# above VALUE LIMIT: whether VALUE is greater than LIMIT.
above() { echo "$1 $2" | awk '{ exit ($1 > $2) ? 0 : 1 }'; }
# quotient A B: A / B, to three places.
quotient() { echo "$1 $2" | awk '{ printf "%.3f\n", $1 / $2 }'; }
pattern='[0-9]\.[0-9]{3}\.[0-9]{3}|[0-2]\.[0-9]{3}'

if [ ! -x "$linux" ]; then
    echo "no verscan at $linux (build it, or name it as the first argument)" >&2
    exit 2
fi
linux=$(cd "$(dirname "$linux")" && pwd)/$(basename "$linux")
loop=${VERSCAN_SCANLOOP:-$(dirname "$linux")/bench/verscan_scanloop}
if [ ! -x "$loop" ]; then
    echo "no scan loop at $loop (build the target verscan_scanloop)" >&2
    exit 2
fi
loop=$(cd "$(dirname "$loop")" && pwd)/$(basename "$loop")
if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing (package time)" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/verscan-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_data FILE MIB: MIB mebibytes of random bytes without digits, the
# same on every run, with a few version numbers at fixed places.
make_data() {
    python3 - "$1" "$2" <<'EOF'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240229)
no_digits = bytes.maketrans(b"0123456789", b"abcdefghij")
versions = [b"1.234.567", b"2.917", b"0.000", b"9.876.543", b"3.143.592"]
with open(path, "wb") as out:
    for block in range(mib):
        chunk = bytearray(rng.randbytes(1 << 20).translate(no_digits))
        if block % 8 == 0:
            version = versions[(block // 8) % len(versions)]
            at = rng.randrange(1, (1 << 20) - 20)
            chunk[at - 1:at + len(version) + 1] = b" " + version + b" "
        out.write(chunk)
EOF
}

# now_ns: wall clock in nanoseconds.
now_ns() { date +%s%N; }

# seconds_since START: the seconds from START (a now_ns) until now.
seconds_since() {
    echo "$1 $(now_ns)" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }'
}

# time_verscan DIR: seconds of one run of verscan in DIR.
time_verscan() {
    start=$(now_ns)
    (cd "$1" && "$linux" </dev/null >"$work/verscan.out")
    seconds_since "$start"
}

# time_loop DIR: seconds of one run of the plain loop in DIR.
time_loop() {
    start=$(now_ns)
    (cd "$1" && "$loop" >"$work/loop.out")
    seconds_since "$start"
}

# time_grep FILE: seconds of one grep over FILE.  Its output goes to a file:
# with /dev/null as output grep would stop at the first match.
time_grep() {
    start=$(now_ns)
    grep -aoE "$pattern" "$1" >"$work/grep.out" || true
    seconds_since "$start"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# spread FILE: the median of the numbers in FILE, one a line, and their range.
spread() { echo "$(median <"$1") ($(sort -n "$1" | head -n 1)-$(sort -n "$1" | tail -n 1))"; }

# make_dense FILE MIB: MIB mebibytes of version numbers, long and short
# forms, a line of two every twenty bytes.
make_dense() {
    python3 - "$1" "$2" <<'EOF'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
line = b"x1.234.567 y2.345z\n"
with open(path, "wb") as out:
    out.write(line * ((mib << 20) // len(line)))
EOF
}

# peak_kib DIR: verscan's peak resident memory in KiB on DIR's data file.
peak_kib() {
    (cd "$1" && /usr/bin/time -f %M -o "$work/memory" "$linux" </dev/null >/dev/null)
    cat "$work/memory"
}

echo "verscan: $linux"
mkdir "$work/main"
make_data "$work/main/agidata.ovl" "$size_mib"

# Both programs must find the same version numbers, or the timing is moot.
time_verscan "$work/main" >/dev/null
time_grep "$work/main/agidata.ovl" >/dev/null
time_loop "$work/main" >/dev/null
tr -d '\r' <"$work/verscan.out" | grep -v '^Press any key to continue$' >"$work/verscan.lines" || true
if ! cmp -s "$work/verscan.lines" "$work/grep.out"; then
    echo "verscan and grep disagree on the version numbers:" >&2
    diff "$work/verscan.lines" "$work/grep.out" >&2 || true
    exit 1
fi
tr -d '\r' <"$work/loop.out" >"$work/loop.lines"
if ! cmp -s "$work/loop.lines" "$work/grep.out"; then
    echo "the scan loop and grep disagree on the version numbers" >&2
    exit 1
fi
echo "$(wc -l <"$work/grep.out") version numbers found by all three"

echo
echo "$size_mib MiB, $runs runs each (seconds):"
: >"$work/ratios"
: >"$work/loop.ratios"
: >"$work/verscan.times"
: >"$work/grep.times"
: >"$work/loop.times"
run=1
while [ "$run" -le "$runs" ]; do
    v=$(time_verscan "$work/main")
    g=$(time_grep "$work/main/agidata.ovl")
    l=$(time_loop "$work/main")
    echo "$v" >>"$work/verscan.times"
    echo "$g" >>"$work/grep.times"
    echo "$l" >>"$work/loop.times"
    quotient "$v" "$g" >>"$work/ratios"
    quotient "$v" "$l" >>"$work/loop.ratios"
    printf '  run %d: verscan %s  grep %s  ratio %s  loop %s  ratio %s\n' "$run" "$v" "$g" \
        "$(tail -n 1 "$work/ratios")" "$l" "$(tail -n 1 "$work/loop.ratios")"
    run=$((run + 1))
done
ratio=$(median <"$work/ratios")
loop_ratio=$(median <"$work/loop.ratios")
if above "$ratio" "$target_ratio"; then
    miss "verscan against grep: $ratio, above $target_ratio"
fi
if above "$loop_ratio" "$target_loop_ratio"; then
    miss "verscan against the plain loop: $loop_ratio, above $target_loop_ratio"
fi
echo "median (range): verscan $(spread "$work/verscan.times") s, grep $(spread "$work/grep.times") s, loop $(spread "$work/loop.times") s"
echo "verscan against grep: ratio $(spread "$work/ratios") (target at most $target_ratio)"
echo "verscan against the plain loop: ratio $(spread "$work/loop.ratios") (target at most $target_loop_ratio)"

# Dense data: the scan writes a line every ten bytes, here to a file.
echo
mkdir "$work/dense"
make_dense "$work/dense/agidata.ovl" "$dense_mib"
: >"$work/dense.times"
: >"$work/dense.grep.times"
: >"$work/dense.ratios"
run=1
while [ "$run" -le "$runs" ]; do
    v=$(time_verscan "$work/dense")
    g=$(time_grep "$work/dense/agidata.ovl")
    echo "$v" >>"$work/dense.times"
    echo "$g" >>"$work/dense.grep.times"
    quotient "$v" "$g" >>"$work/dense.ratios"
    run=$((run + 1))
done
echo "$dense_mib MiB of version numbers ($(wc -l <"$work/grep.out") lines), $runs runs, median (range):"
echo "  verscan $(spread "$work/dense.times") s, grep $(spread "$work/dense.grep.times") s, ratio $(spread "$work/dense.ratios")"
rm -rf "$work/dense"

echo
echo "peak resident memory (target under $target_kib KiB at every size):"
for mib in $memory_sizes; do
    if [ "$mib" = "$size_mib" ]; then
        dir="$work/main"
    else
        dir="$work/m$mib"
        mkdir "$dir"
        make_data "$dir/agidata.ovl" "$mib"
    fi
    kib=$(peak_kib "$dir")
    echo "  $mib MiB: $kib KiB"
    if [ "$kib" -ge "$target_kib" ]; then
        miss "peak memory on $mib MiB: $kib KiB, not under $target_kib"
    fi
    [ "$dir" = "$work/main" ] || rm -rf "$dir"
done

# Instructions per byte, counted by callgrind on a smaller file: callgrind
# runs the program a hundred times slower, and its count, unlike a time,
# comes out the same on every run.  Start-up and exit are included.
echo
if command -v valgrind >/dev/null 2>&1; then
    mkdir "$work/callgrind"
    make_data "$work/callgrind/agidata.ovl" "$callgrind_mib"
    # per_byte PROGRAM: its instructions per byte of the file.
    per_byte() {
        (cd "$work/callgrind" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
            "$1" </dev/null >/dev/null 2>"$work/callgrind.log")
        awk -v mib="$callgrind_mib" '/^(summary|totals):/ { printf "%.1f", $2 / (mib * 1048576); exit }' \
            "$work/callgrind.out"
    }
    per_byte_verscan=$(per_byte "$linux")
    echo "instructions per byte (callgrind, $callgrind_mib MiB file; target at most $target_per_byte): verscan $per_byte_verscan, plain loop $(per_byte "$loop")"
    if above "$per_byte_verscan" "$target_per_byte"; then
        miss "instructions per byte: $per_byte_verscan, above $target_per_byte"
    fi
    rm -rf "$work/callgrind"
else
    echo "instructions per byte: not counted, valgrind is not installed"
fi

if [ -f "$win32" ]; then
    win32=$(cd "$(dirname "$win32")" && pwd)/$(basename "$win32")
    echo
    echo "Windows build under Wine, 64 KiB file: $win32"
    mkdir "$work/wine"
    make_data "$work/wine/full" 1
    head -c 65536 "$work/wine/full" >"$work/wine/agidata.ovl"
    rm "$work/wine/full"
    export WINEDEBUG=-all
    # The benchmarks' prefix, as tests/e2e/harness.py's wine_prefix("bench") names it.
    export WINEPREFIX="${VERSCAN_WINEPREFIX:-${TMPDIR:-/tmp}/verscan-bench-wine-$(id -u)}"
    # The first run may set up the Wine prefix; it is not timed.
    (cd "$work/wine" && wine "$win32" </dev/null >/dev/null 2>&1) || true
    : >"$work/wine.times"
    run=1
    while [ "$run" -le "$runs" ]; do
        start=$(now_ns)
        (cd "$work/wine" && wine "$win32" </dev/null >"$work/wine.out" 2>/dev/null) || true
        seconds_since "$start" >>"$work/wine.times"
        run=$((run + 1))
    done
    if ! grep -q "Press any key to continue" "$work/wine.out"; then
        echo "  the Windows build did not run to its prompt under Wine" >&2
        exit 1
    fi
    echo "  median of $runs runs: $(median <"$work/wine.times") s ($(tr '\n' ' ' <"$work/wine.times")s)"
    # The empty-file run gives Wine's own start-up and exit, for comparison.
    : >"$work/wine/agidata.ovl"
    start=$(now_ns)
    (cd "$work/wine" && wine "$win32" </dev/null >/dev/null 2>&1) || true
    echo "  empty file, one run: $(seconds_since "$start") s"
fi

# The targets decide the exit status, so the script can gate a run.
if [ -n "$missed" ]; then
    echo
    echo "targets missed:$missed" >&2
    exit 1
fi
