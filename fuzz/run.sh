#!/usr/bin/env bash
# Runs the fuzz targets built in build-fuzz (see targets.cmake), each for
# FUZZ_SECONDS (default 60), one after the other, then replays every corpus
# twice: with the collector switched off (memory then comes from malloc, so
# AddressSanitizer also sees an access past the end of a series buffer, which
# it cannot while the collector owns the memory), and with the collector in
# stress mode.
#
#   FUZZ_SECONDS=600 FUZZ_TARGETS="load eval" fuzz/run.sh
#
# Corpora, logs and findings stay in build-fuzz/fuzz-work/: the corpus of a
# target grows from run to run. The text targets (load, roundtrip) start from
# the console lines of tests/lang and the script modules. A finding is a
# file in fuzz-work/findings/<target>/; replay it with
#   build-fuzz/fuzz_<target> FILE            (FUZZ_VERBOSE=1 prints the code)
# The exit status is 1 when any target found something.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-load roundtrip parse eval draw replies mailparse}
work=$build/fuzz-work

export ASAN_OPTIONS="handle_abort=1:detect_leaks=0:allocator_may_return_null=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

make_text_seeds() {
  local dir=$work/seeds/text
  [ -d "$dir" ] && return
  mkdir -p "$dir"
  for f in "$root"/tests/lang/*.txt; do
    sed -n 's/^>> //p' "$f" >"$dir/$(basename "$f" .txt).zr"
  done
  cp "$root"/src/boot/*.zr "$dir/"
}

status=0
summary=""
for t in $targets; do
  exe=$build/fuzz_$t
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is missing (make fuzz builds it)" >&2
    exit 2
  fi
  corpus=$work/corpus/$t
  findings=$work/findings/$t
  mkdir -p "$corpus" "$findings"
  extra=()
  case $t in
    load | roundtrip)
      make_text_seeds
      extra=(-max_len=2048 -dict="$here/scan.dict" "$work/seeds/text")
      ;;
    *) extra=(-max_len=1024) ;;
  esac
  echo "fuzz: $t for ${seconds}s"
  "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${extra[@]}" </dev/null >"$work/$t.log" 2>&1
  rc=$?
  last=$(grep -a -E '^#[0-9]+' "$work/$t.log" | tail -1)
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$t.log")
  cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  line="$t: ${execs:-?} exec/s, coverage ${cov:-?} edges, corpus $(ls "$corpus" | wc -l) inputs"
  if [ $rc -ne 0 ]; then
    status=1
    line="$line, FINDING (exit $rc): $(ls -t "$findings" | head -1) -- see $work/$t.log"
  fi
  echo "  $line"
  summary="$summary$line"$'\n'
done

# The replays read a copy of each corpus: a fuzzer running beside this script
# may replace files of the corpus meanwhile.
for t in $targets; do
  [ -d "$work/corpus/$t" ] || continue
  rm -rf "$work/replay/$t"
  mkdir -p "$work/replay"
  cp -r "$work/corpus/$t" "$work/replay/$t"
done

# replay NAME WHAT BATCH SETTINGS... -- FLAGS...: every copied corpus through
# its target, BATCH inputs a process, with the environment SETTINGS and the
# fuzzer FLAGS; reports go to fuzz-work/findings/<target>/NAME-*.
replay() {
  local name=$1 what=$2 batch=$3
  shift 3
  local settings=()
  while [ "$1" != "--" ]; do
    settings+=("$1")
    shift
  done
  shift
  for t in $targets; do
    corpus=$work/replay/$t
    [ -d "$corpus" ] || continue
    echo "fuzz: replaying the $t corpus with the collector $what"
    find "$corpus" -type f -print0 | xargs -0 -r -n "$batch" env "${settings[@]}" "$build/fuzz_$t" "$@" \
      -timeout=60 -artifact_prefix="$work/findings/$t/$name-" >"$work/$t-$name.log" 2>&1
    if [ $? -ne 0 ]; then
      status=1
      echo "  $t: FINDING in the replay with the collector $what -- see $work/$t-$name.log"
      summary="$summary$t: finding in the replay with the collector $what"$'\n'
    fi
  done
}

# With the collector off, a hundred inputs per process (nothing is freed
# then); single requests are capped like the collector's heap is while
# fuzzing, so that they end in "no-memory" rather than in gigabytes.
replay replay off 100 GC_DONT_GC=1 ASAN_OPTIONS="$ASAN_OPTIONS:max_allocation_size_mb=768" -- -rss_limit_mb=0

# With the collector in stress mode (a collection every few hundred
# allocations), so that a value kept where the collector cannot see it is
# reclaimed under the running code and shows as a crash or a report.
replay stress "in stress mode" 500 ZORVA_GC_STRESS=1 --

echo
echo "fuzz summary:"
printf '%s' "$summary"
exit $status
