#!/usr/bin/python3
"""The memory a long recorded run takes, printed, never judged.

  bench/recording_memory.py [--build DIR] [--keys N] [--seed S]

Runs sampler_a on the virtual clock with a script of N random keys (100,000
by default): function keys, shifted and plain, each after a random wait of
up to 1.5 seconds, so that pieces start, stop and play over each other for
a day or so of the virtual clock. The MIDI goes to raw:/dev/null and the
recording to a scratch file. Prints the peak resident set, the recording's
size and the time the run took; then the same without --record, the floor
the recording's memory stands on.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time


def script(keys, seed):
    rng = random.Random(seed)
    tokens = ["sync"]
    for _ in range(keys):
        key = f"F{rng.randint(1, 10)}"
        tokens.append(f"Shift+{key}" if rng.random() < 0.2 else key)
        tokens.append(f"wait:{rng.randint(0, 1500)}ms")
    return "\n".join(tokens) + "\n"


def run(program, keys_path, record):
    """The run's peak resident set in KiB, its wall time and exit status."""
    args = [program, f"--keys={keys_path}", "--midi=raw:/dev/null"]
    if record:
        args.append(f"--record={record}")
    start = time.monotonic()
    pid = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).pid
    _, status, usage = os.wait4(pid, 0)
    return usage.ru_maxrss, time.monotonic() - start, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "default"))
    parser.add_argument("--keys", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=17)
    options = parser.parse_args()
    program = os.path.join(options.build, "programs", "sampler_a", "sampler_a")
    with tempfile.TemporaryDirectory() as folder:
        keys_path = os.path.join(folder, "keys.txt")
        with open(keys_path, "w") as keys:
            keys.write(script(options.keys, options.seed))
        record = os.path.join(folder, "r.mid")
        rss, seconds, status = run(program, keys_path, record)
        size = os.path.getsize(record)
        print(f"{options.keys} random keys, recorded: peak resident set {rss / 1024:.1f} MiB, "
              f"recording {size / 1e6:.1f} MB, {seconds:.1f} s, exit status {status}")
        rss, seconds, status = run(program, keys_path, None)
        print(f"{options.keys} random keys, not recorded: peak resident set {rss / 1024:.1f} MiB, "
              f"{seconds:.1f} s, exit status {status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
