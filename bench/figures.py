#!/usr/bin/python3
"""Figures of the programs as they run on the host, printed, never judged.

  bench/figures.py [--build DIR] [--seconds N] [--skip-real-clock]

Real clock: sampler_a plays the TALMERAN main theme (a loop) for N seconds
(60 by default) on the real clock into a FIFO. A reader stamps each byte as
it arrives; the bytes of one tick arrive together, so each burst's first byte
marks a tick. Over the stretch where only the sequencer writes (after the
instrument upload, before the stop), it prints the mean tick interval, the
deviation of each tick's first byte from an ideal grid of that interval
(median, 99th percentile, largest), and the processor time the program used
per second of playing.

Export: each program's --export of its whole catalog, with the seconds of
music it wrote per second of processor time; and the same with its sound
(--export-audio=wav, then ogg, on the default SoundFont), the time it took
on the clock and in processor time over all cores.

Synthesizer: each title's main theme rendered into a sound file on the
virtual clock, seconds of audio per second of processor time (the best of
three runs), and the processor time of a run that ends on the first screen
(the start-up all those include); and, on a JACK
server of the benchmark's own (dummy driver, 48 kHz, 64-frame periods), the
processor time a theme takes while it plays live on the real clock, with
each way of voicing the memory timbres, and with every part muted.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The timer runs at 1,193,182 Hz divided by 19,600.
IDEAL_TICK_MS = 19600 / 1_193_182 * 1000
# Bytes further apart than this belong to different ticks.
BURST_GAP_NS = 4_000_000


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def read_fifo(path, stamps):
    """Stamps every byte that arrives on the FIFO until its writer closes it."""
    fd = os.open(path, os.O_RDONLY)
    while True:
        chunk = os.read(fd, 4096)
        now = time.monotonic_ns()
        if not chunk:
            break
        stamps.extend((now, b) for b in chunk)
    os.close(fd)


def sample_cpu(pid, samples, done):
    """Samples the processor time a running process has used, four times a
    second, as (monotonic ns, seconds)."""
    tick = os.sysconf("SC_CLK_TCK")
    while not done.is_set():
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            samples.append((time.monotonic_ns(), (int(fields[11]) + int(fields[12])) / tick))
        except (OSError, IndexError):
            return
        done.wait(0.25)


def cpu_between(samples, begin, end):
    """Processor seconds used from `begin` to `end` (ns), from the samples
    nearest to them."""
    first = min(samples, key=lambda s: abs(s[0] - begin))
    last = min(samples, key=lambda s: abs(s[0] - end))
    return last[1] - first[1], (last[0] - first[0]) / 1e9


def child_cpu_seconds(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def real_clock(build, seconds):
    sampler = os.path.join(build, "programs/sampler_a/sampler_a")
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "midi")
        keys = os.path.join(tmp, "keys.txt")
        os.mkfifo(fifo)
        # The main menu's F1 opens TALMERAN, its F1 starts the theme; F10
        # stops it, and Escape twice says farewell.
        with open(keys, "w") as f:
            f.write(f"sync F1 sync F1 wait:{seconds}s F10 sync Esc sync Esc\n")
        stamps = []
        reader = threading.Thread(target=read_fifo, args=(fifo, stamps))
        reader.start()
        started = time.monotonic_ns()
        process = subprocess.Popen([sampler, f"--keys={keys}", "--realtime", f"--midi=raw:{fifo}"],
                                   stdout=subprocess.DEVNULL)
        cpu_samples = []
        done = threading.Event()
        sampler_thread = threading.Thread(target=sample_cpu, args=(process.pid, cpu_samples, done))
        sampler_thread.start()
        cpu = child_cpu_seconds(process)
        done.set()
        sampler_thread.join()
        wall = (time.monotonic_ns() - started) / 1e9
        reader.join()
    if process.returncode != 0:
        sys.exit(f"sampler_a ended with status {process.returncode}")

    # The sequencer's stretch: from half a second after the last SysEx
    # before the first note (the upload and the display text) to just
    # before the next SysEx (the stop).
    first_note = next(t for t, b in stamps if 0x90 <= b <= 0x9F)
    begin = max(t for t, b in stamps if b == 0xF7 and t < first_note) + 500_000_000
    later = [t for t, b in stamps if b == 0xF0 and t > begin]
    end = (min(later) if later else stamps[-1][0]) - 100_000_000
    ticks = []
    last = None
    for t, _ in stamps:
        if begin <= t <= end and (last is None or t - last > BURST_GAP_NS):
            ticks.append(t)
        if begin <= t <= end:
            last = t
    if len(ticks) < 100:
        sys.exit(f"only {len(ticks)} ticks with output in the sequencer's stretch")

    # Number each tick by the grid, then fit the grid's interval and phase.
    grid = [round((t - ticks[0]) / 1e6 / IDEAL_TICK_MS) for t in ticks]
    n = len(ticks)
    mean_n = sum(grid) / n
    mean_t = sum(ticks) / n
    slope = sum((g - mean_n) * (t - mean_t) for g, t in zip(grid, ticks)) / sum((g - mean_n) ** 2 for g in grid)
    span_ms = (ticks[-1] - ticks[0]) / 1e6
    mean_interval = span_ms / grid[-1]
    offset = mean_t - slope * mean_n
    deviations = [abs(t - (offset + slope * g)) / 1e6 for g, t in zip(grid, ticks)]
    # The ideal grid's phase is the one that puts the median tick on it.
    signed = [(t - ticks[0]) / 1e6 - g * IDEAL_TICK_MS for g, t in zip(grid, ticks)]
    phase = statistics.median(signed)
    ideal_deviations = [abs(d - phase) for d in signed]

    print(f"real clock, {span_ms / 1000:.1f} s of the TALMERAN main theme, {n} ticks with output of {grid[-1] + 1}")
    print(f"  mean tick interval     {mean_interval:.5f} ms (ideal {IDEAL_TICK_MS:.5f} ms, "
          f"{(mean_interval / IDEAL_TICK_MS - 1) * 100:+.4f}%)")
    print(f"  deviation from a grid  median {statistics.median(deviations):.3f} ms, "
          f"99th percentile {percentile(deviations, 0.99):.3f} ms, largest {max(deviations):.3f} ms")
    print(f"  from the ideal grid    median {statistics.median(ideal_deviations):.3f} ms, "
          f"99th percentile {percentile(ideal_deviations, 0.99):.3f} ms, largest {max(ideal_deviations):.3f} ms")
    playing_cpu, playing_wall = cpu_between(cpu_samples, begin, end)
    print(f"  processor time playing {playing_cpu / playing_wall * 100:.3f}% of one core "
          f"({playing_cpu:.2f} s in {playing_wall:.1f} s; the whole run {cpu:.2f} s in {wall:.1f} s)")


def export(build, program):
    binary = os.path.join(build, "programs", program, program)
    if not os.path.exists(binary):
        print(f"export of {program}: not built")
        return
    with tempfile.TemporaryDirectory() as tmp:
        process = subprocess.Popen([binary, f"--export={tmp}"])
        cpu = child_cpu_seconds(process)
        if process.returncode != 0:
            sys.exit(f"{program} --export ended with status {process.returncode}")
        with open(os.path.join(tmp, program, "index.txt")) as index:
            lines = index.read().splitlines()
    music = sum(float(line.split()[1]) for line in lines)
    print(f"export of {program}: {len(lines)} files, {music:.0f} s of music in {cpu:.3f} s of processor time, "
          f"{music / max(cpu, 1e-6):,.0f} times real time")


def export_audio(build, program, audio_format):
    binary = os.path.join(build, "programs", program, program)
    if not os.path.exists(binary):
        return
    with tempfile.TemporaryDirectory() as tmp:
        start = time.monotonic()
        process = subprocess.Popen([binary, f"--export={tmp}", f"--export-audio={audio_format}"])
        cpu = child_cpu_seconds(process)
        wall = time.monotonic() - start
        if process.returncode != 0:
            sys.exit(f"{program} --export-audio={audio_format} ended with status {process.returncode}")
        with open(os.path.join(tmp, program, "index.txt")) as index:
            files = len(index.read().splitlines())
    print(f"export of {program} with {audio_format} sound: {files} files in {wall:.2f} s, "
          f"{cpu:.1f} s of processor time")


TITLE_KEYS = {"sampler_a": ["F1", "F2", "F3", "F4", "F5", "F6", "F7"], "sampler_b": ["F1", "F2", "F3"]}


def render_cpu(sampler, keys, wav, voices, runs):
    """The least processor time of `runs` runs of `sampler` rendering the
    key script `keys` into `wav`; a run's processor time varies with what
    else the host does, so the fastest run counts."""
    best = None
    for _ in range(runs):
        process = subprocess.Popen([sampler, f"--keys={keys}", f"--audio=file:{wav}", f"--voices={voices}"],
                                   stdout=subprocess.DEVNULL)
        cpu = child_cpu_seconds(process)
        best = cpu if best is None else min(best, cpu)
    return best


def synth_render(build, voices, seconds=40, runs=3):
    """Each title's main theme rendered `runs` times with `voices` (partials
    or gm), and beside it the start-up alone: a run that says farewell on
    the first screen (loading the program, its libraries and the SoundFont,
    and the second of sound before the farewell)."""
    for program, title_keys in TITLE_KEYS.items():
        sampler = os.path.join(build, f"programs/{program}/{program}")
        rates = []
        with tempfile.TemporaryDirectory() as tmp:
            keys = os.path.join(tmp, "keys.txt")
            wav = os.path.join(tmp, "theme.wav")
            with open(keys, "w") as f:
                f.write("sync Esc sync Esc\n")
            start_up = render_cpu(sampler, keys, wav, voices, runs)
            for title in title_keys:
                with open(keys, "w") as f:
                    f.write(f"sync {title} sync F1 wait:{seconds}s F10 sync Esc sync Esc\n")
                best = render_cpu(sampler, keys, wav, voices, runs)
                audio_s = (os.path.getsize(wav) - 44) / (44100 * 4)
                rates.append((audio_s / best, title))
        print(f"synthesizer, {voices} voices, each {program} title's main theme into a WAV file (best of {runs}): " +
              ", ".join(f"{title} {rate:.0f}x" for rate, title in rates) +
              f"; the slowest {min(rates)[0]:.0f} times real time; start-up alone {start_up * 1000:.0f} ms")


def synth_live(build, seconds):
    """BROSKANDE's theme played live, as heard and with every part muted: then
    no voice sounds and what is left is the floor (the reverb, the audio
    client's wake-ups on every period, the machine)."""
    sampler = os.path.join(build, "programs/sampler_a/sampler_a")
    server = f"figures-{os.getpid()}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_START_SERVER="1")
    jackd = subprocess.Popen(["jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "64"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        if subprocess.call(["jack_wait", "-w", "-t", "5"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) != 0:
            print("synthesizer live: no JACK server started")
            return
        for what, options in (("while playing", ["--voices=partials"]), ("while playing", ["--voices=gm"]),
                              ("with every part muted", ["--mute=1,2,3,4,5,6,7,8,9"])):
            with tempfile.TemporaryDirectory() as tmp:
                keys = os.path.join(tmp, "keys.txt")
                with open(keys, "w") as f:
                    f.write(f"sync F3 sync F1 wait:{seconds}s F10 sync Esc sync Esc\n")
                process = subprocess.Popen([sampler, f"--keys={keys}", "--realtime"] + options,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
                samples = []
                done = threading.Event()
                watcher = threading.Thread(target=sample_cpu, args=(process.pid, samples, done))
                watcher.start()
                started = time.monotonic_ns()
                cpu = child_cpu_seconds(process)
                done.set()
                watcher.join()
                # The upload takes the first seconds; the theme plays after it.
                playing_cpu, playing_wall = cpu_between(samples, started + 8e9, started + (seconds + 1) * 1e9)
                err = process.stderr.read().decode().strip()
            print(f"synthesizer live through JACK (48 kHz, 64-frame periods), BROSKANDE's theme, {' '.join(options)}: "
                  f"{playing_cpu / playing_wall * 100:.2f}% of one core {what} "
                  f"({cpu:.2f} s in the whole run){'; it said: ' + err if err else ''}")
    finally:
        jackd.terminate()
        jackd.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "default"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--skip-real-clock", action="store_true")
    args = parser.parse_args()
    print(f"host: {os.cpu_count()} processors, load {os.getloadavg()[0]:.2f}")
    for program in ("sampler_a", "sampler_b"):
        export(args.build, program)
    for audio_format in ("wav", "ogg"):
        for program in ("sampler_a", "sampler_b"):
            export_audio(args.build, program, audio_format)
    for voices in ("partials", "gm"):
        synth_render(args.build, voices)
    if not args.skip_real_clock:
        synth_live(args.build, max(20.0, args.seconds / 2))
        real_clock(args.build, args.seconds)


if __name__ == "__main__":
    main()
