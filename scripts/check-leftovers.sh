#!/usr/bin/env bash
# Fails when a test run left something behind: a process started under its run mark
# (PostgreSQL, vlqserver, Xvfb or any other, found by the DVK_TEST_RUN value in its
# environment or its run folder on its command line) or a file in its run folder.
# Whatever it finds it names, then stops and removes, so the next run starts clean.
#   scripts/check-leftovers.sh RUN_FOLDER
# test.sh gives every run a folder of its own (TMPDIR, DVK_TEST_RUN); processes of other
# runs on the same machine carry another mark and are not touched.
set -euo pipefail

run=${1:?usage: check-leftovers.sh RUN_FOLDER}
run=$(cd "$run" && pwd -P)

# The pids carrying this run's mark, apart from this script's own line of callers (test.sh
# passes the mark on to the tests only, but a caller may export it). Guards and servers that
# were told to stop get up to ten seconds to finish.
marked() {
  python3 - "$run" "$$" <<'PY'
import os, sys, time
run, pid = sys.argv[1], int(sys.argv[2])
ours = set()
while pid > 1:
    ours.add(pid)
    try:
        pid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
    except OSError:
        break
ours.add(os.getpid())
mark = ("DVK_TEST_RUN=" + run).encode()

def scan():
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in ours:
            continue
        try:
            environ = open(f"/proc/{name}/environ", "rb").read().split(b"\0")
            cmdline = open(f"/proc/{name}/cmdline", "rb").read().replace(b"\0", b" ")
        except OSError:
            continue
        if mark in environ or (run + "/").encode() in cmdline:
            found.append(name)
    return found

until = time.monotonic() + 10
while (found := scan()) and time.monotonic() < until:
    time.sleep(0.5)
print("\n".join(found))
PY
}

mapfile -t left < <(marked | grep .)

status=0
if [ ${#left[@]} -gt 0 ]; then
  status=1
  echo "check-leftovers: ${#left[@]} process(es) of this test run still running:" >&2
  for pid in "${left[@]}"; do
    printf '  %s %s\n' "$pid" "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-160)" >&2
  done
  kill -TERM "${left[@]}" 2>/dev/null || true
  sleep 2
  kill -KILL "${left[@]}" 2>/dev/null || true
fi

mapfile -t files < <(find "$run" -mindepth 1 -maxdepth 1 | sort)
if [ ${#files[@]} -gt 0 ]; then
  status=1
  echo "check-leftovers: ${#files[@]} temporary item(s) of this test run left in $run:" >&2
  printf '  %s\n' "${files[@]}" >&2
fi
rm -rf "$run"
[ $status -eq 0 ] && echo "check-leftovers: no process and no temporary folder left"
exit $status
