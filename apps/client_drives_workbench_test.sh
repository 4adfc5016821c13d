#!/usr/bin/env bash
# A client program drives a running headless workbench through the automation
# library: it opens a molecule, reads a value back, clears what it selected and
# ends the workbench.
#   client_drives_workbench_test.sh QUELMAR CLIENT SAMPLES WORK
set -u
quelmar=$1 client=$2 samples=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
# The conversation socket lives in the runtime folder: a short path keeps it
# within the length a local socket's name may have, wherever the build is.
run=$(mktemp -d) || exit 1
export XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen
"$quelmar" -headless >"$work/workbench.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$run"' EXIT
fail() { echo "FAIL: $*"; cat "$work/workbench.log"; exit 1; }

reply=""
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || fail "the workbench ended before a client could connect"
  if reply=$("$client" "[open-file \"$samples/alanine-dipeptide.kvn\"]" "atom-count(1)" 2>"$work/client.err"); then
    break
  fi
  sleep 0.2
done
[[ "$reply" == "atom-count(1) = 22" ]] || fail "unexpected reply \"$reply\": $(cat "$work/client.err")"

# Clearing a selection over the conversation frees the selected atoms; the
# selection lists must let go of them (a server that reads a freed atom ends
# here under the sanitizers, and the next client finds no one to talk to).
for round in 1 2; do
  for step in "[open-file \"$samples/alanine-dipeptide.kvn\"]" "[menu-select-select-all]" "[menu-edit-clear]"; do
    reply=$("$client" "$step" "molecule-count" 2>"$work/client.err") ||
      fail "round $round, $step over the conversation: $(cat "$work/client.err")"
  done
  [[ "$reply" == "molecule-count = 0" ]] || fail "after clearing, round $round: \"$reply\""
done

"$client" "[menu-file-exit]" "molecule-count" >/dev/null 2>&1
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    trap - EXIT
    echo "the client opened a molecule, read it back and ended the workbench"
    exit 0
  fi
  sleep 0.2
done
fail "the workbench did not end on menu-file-exit"
