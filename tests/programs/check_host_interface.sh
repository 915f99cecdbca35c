#!/usr/bin/env bash
# Runs the host-interface checker that comes with the shared documents on a
# built program. Without the checker the test is skipped (exit 77), except
# in CI, which always has it: there its absence is a failure.
set -u
checker=$1
program=$2
if [ ! -f "$checker" ]; then
  if [ -n "${CI:-}" ]; then
    echo "the host-interface checker is missing: $checker" >&2
    exit 1
  fi
  echo "skipped: the host-interface checker is not here: $checker"
  exit 77
fi
exec python3 "$checker" "$program"
