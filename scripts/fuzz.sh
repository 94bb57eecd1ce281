#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target in turn, then prints a summary:
# target, executions, seconds, crashes. Exits non-zero when any target found one.
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]
# Each target starts from its seeds (tests/data/fuzz/<target>/) and keeps what it learns in
# build/fuzz/runs/<target>/corpus; a crashing input lands in build/fuzz/runs/<target>/ as
# crash-*, leak-*, timeout-* or oom-*. Replay one with: build/fuzz/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets -- -j2 >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(find build/fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi

# More seeds than a target's own folder, where the tests keep fitting fixtures.
extra_seeds() {
  case "$1" in
    fuzz_engine_execute|fuzz_replies) echo tests/data/commands ;;
  esac
}

findings() {
  find "$1" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l
}

summary=()
found=0
for t in "${targets[@]}"; do
  work=build/fuzz/runs/$t
  mkdir -p "$work/corpus"
  before=$(findings "$work")
  echo "== $t: $seconds s" >&2
  started=$SECONDS
  # shellcheck disable=SC2046
  build/fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="tests/data/fuzz/$t.dict" -artifact_prefix="$work/" \
    "$work/corpus" "tests/data/fuzz/$t" $(extra_seeds "$t") >"$work/log" 2>&1 || true
  crashes=$(($(findings "$work") - before))
  # Final stats are missing after a crash; the last status line still counts the runs.
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$work/log" | tail -1)
  took=$((SECONDS - started))
  [ "$crashes" -gt 0 ] && found=1
  summary+=("$(printf '%-22s %12s %8s %8s' "$t" "${execs:-?}" "${took:-?}" "$crashes")")
done

printf '%-22s %12s %8s %8s\n' target executions seconds crashes
printf '%s\n' "${summary[@]}"
exit $found
