#!/usr/bin/python3
"""Reads the programs' Standard MIDI Files back with mido, a reader of its own,
and checks them against what the programs say they played.

  smf_check.py matches-log FILE.mid LOG    the file holds the log's channel
                                           messages and SysEx, in order, each
                                           at its log time to the millisecond
  smf_check.py valid FILE.mid              the file reads back as format 0
  smf_check.py export-index DIR            every file the index lists is there,
                                           reads back, and is as long as listed;
                                           a loop is marked where it says

Prints the first difference and exits 1; exits 0 when everything agrees.
"""

import os
import sys

import mido

# Data bytes after the status of each kind of channel message.
DATA_LENGTHS = {0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2}


def log_messages(path):
    """The log's data-port bytes as whole messages with the time in µs of
    each one's last byte: running status expanded, real-time and system
    common messages left out, as a recording leaves them out."""
    messages = []
    running = None
    current = None  # the message under way: [bytes, wanted length or None for SysEx]
    with open(path) as log:
        for line in log:
            time_us, _tick, kind, byte = line.split()
            if kind != "d":
                continue
            b = int(byte, 16)
            t = int(time_us)
            if b >= 0xF8:
                continue
            if b == 0xF0:
                current = [[b], None]
                running = None
                continue
            if b == 0xF7:
                if current and current[1] is None:
                    current[0].append(b)
                    messages.append((t, bytes(current[0])))
                current = None
                continue
            if b >= 0xF1:
                current, running = None, None
                continue
            if b >= 0x80:
                running = b
                current = [[b], 1 + DATA_LENGTHS[b & 0xF0]]
                continue
            if current is None and running is not None:
                current = [[running], 1 + DATA_LENGTHS[running & 0xF0]]
            if current is None:
                continue
            current[0].append(b)
            if current[1] is not None and len(current[0]) == current[1]:
                messages.append((t, bytes(current[0])))
                current = None
    return messages


def file_messages(path):
    """The file's messages with their times in ms, meta events left out."""
    midi = mido.MidiFile(path)
    if midi.type != 0 or len(midi.tracks) != 1:
        raise ValueError(f"{path}: format {midi.type} with {len(midi.tracks)} tracks, not format 0")
    if midi.ticks_per_beat != 1000:
        raise ValueError(f"{path}: {midi.ticks_per_beat} ticks a quarter note")
    tempo = [m.tempo for m in midi.tracks[0] if m.type == "set_tempo"]
    if tempo != [1_000_000]:
        raise ValueError(f"{path}: tempo {tempo}, not one quarter note a second")
    out = []
    now = 0
    for message in midi.tracks[0]:
        now += message.time
        if not message.is_meta:
            out.append((now, bytes(message.bytes())))
    return out


def markers(path):
    """The file's marker events as (time in ms, text)."""
    out = []
    now = 0
    for message in mido.MidiFile(path).tracks[0]:
        now += message.time
        if message.type == "marker":
            out.append((now, message.text))
    return out


def ms(us):
    return us // 1000 + (1 if us % 1000 >= 500 else 0)


def matches_log(recording, log):
    expected = log_messages(log)
    got = file_messages(recording)
    for i, ((t_log, m_log), (t_file, m_file)) in enumerate(zip(expected, got)):
        if m_log != m_file or ms(t_log) != t_file:
            print(f"message {i}: the log has {m_log.hex()} at {t_log} µs, the file {m_file.hex()} at {t_file} ms")
            return False
    if len(expected) != len(got):
        print(f"the log has {len(expected)} messages, the file {len(got)}")
        return False
    if not expected:
        print("no messages at all")
        return False
    return True


def export_index(folder):
    with open(os.path.join(folder, "index.txt")) as index:
        lines = index.read().splitlines()
    if not lines:
        print("the index is empty")
        return False
    listed = set()
    for line in lines:
        name, seconds, how, *loop = line.split(" ")
        listed.add(name)
        marked = markers(os.path.join(folder, name))
        if how == "cut" and len(loop) == 3 and loop[0] == "loop":
            start, end = round(float(loop[1]) * 1000), round((float(loop[1]) + float(loop[2])) * 1000)
            if len(marked) != 2 or marked[0][1] != "loopStart" or marked[1][1] != "loopEnd" or \
                    abs(marked[0][0] - start) > 1 or abs(marked[1][0] - end) > 1:
                print(f"{name}: the index has a loop from {start} to {end} ms, the file the markers {marked}")
                return False
        elif (how, loop) not in (("ends", []), ("cut", ["no-loop"])) or marked:
            print(f"{name}: neither ends, nor cut with or without a loop: {how} {loop} {marked}")
            return False
        messages = file_messages(os.path.join(folder, name))
        length_ms = mido.MidiFile(os.path.join(folder, name)).length * 1000
        if not messages or abs(length_ms - float(seconds) * 1000) > 1 or messages[-1][0] != round(length_ms):
            print(f"{name}: {len(messages)} messages over {length_ms:.0f} ms, the index says {seconds} s")
            return False
    on_disk = {os.path.relpath(os.path.join(d, f), folder)
               for d, _, files in os.walk(folder) for f in files if f.endswith(".mid")}
    if on_disk != listed:
        print(f"files not listed: {sorted(on_disk - listed)}; listed but missing: {sorted(listed - on_disk)}")
        return False
    return True


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "matches-log":
        ok = matches_log(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "valid":
        file_messages(sys.argv[2])
        ok = True
    elif len(sys.argv) == 3 and sys.argv[1] == "export-index":
        ok = export_index(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
