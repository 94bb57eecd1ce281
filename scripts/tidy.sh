#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy at the root) over every source file under src/, using the
# compile commands of a default build; prints the findings and exits non-zero when any.
#   scripts/tidy.sh [build folder, default build/default] [file or folder under src/ ...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
shift || true
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVK_WERROR=ON >/dev/null
fi
# Qt's generated sources (moc, uic) are not ours; they are compiled only to check the build.
mkdir -p "$build/tidy"
python3 - "$build" <<'PY'
import json, re, sys, os
build = sys.argv[1]
src = os.path.abspath("src") + os.sep
entries = [e for e in json.load(open(os.path.join(build, "compile_commands.json")))
           if os.path.abspath(os.path.join(e["directory"], e["file"])).startswith(src)]
# GCC's precompiled headers are no use to clang: each file reads its headers itself.
for e in entries:
    e["command"] = re.sub(r" -include \S*cmake_pch\.hxx| -Winvalid-pch", "", e["command"])
json.dump(entries, open(os.path.join(build, "tidy", "compile_commands.json"), "w"), indent=1)
PY

paths=("$@")
[ ${#paths[@]} -gt 0 ] || paths=(src/)
log=$build/tidy/findings.txt
run-clang-tidy -quiet -j "$(nproc)" -p "$build/tidy" "${paths[@]}" >"$log" 2>/dev/null || true
sed -i 's/\x1b\[[0-9;]*m//g' "$log"
# A file clang could not read at all says so without a path in front: a finding too.
grep -E '^/.*: (warning|error):|^error:' "$log" | sort -u >"$build/tidy/summary.txt" || true
count=$(wc -l <"$build/tidy/summary.txt")
cat "$build/tidy/summary.txt"
echo "clang-tidy: $count finding(s); details in $log"
[ "$count" -eq 0 ]
