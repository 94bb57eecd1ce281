#!/usr/bin/env bash
# Rebuilds tests/data/text/*.tsv from the Free Pascal reference program in this folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../tests/data/text"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fpc -v0 -O2 -FE"$work" "$here/text_oracle.pas" >/dev/null
mkdir -p "$out"
for table in floats dates parse; do
  "$work/text_oracle" "$table" >"$out/$table.tsv"
done
wc -c "$out"/*.tsv
