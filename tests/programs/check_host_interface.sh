#!/usr/bin/env bash
# Runs the host-interface checker that comes with the shared documents on a
# built program. Where the checkout has no shared documents beside it, the
# checker is not there and the test is skipped (exit 77), saying so.
set -u
checker=$1
program=$2
if [ ! -f "$checker" ]; then
  echo "skipped: the host-interface checker is not here: $checker"
  exit 77
fi
exec python3 "$checker" "$program"
