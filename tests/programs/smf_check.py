#!/usr/bin/python3
"""Reads the programs' Standard MIDI Files back with mido, a reader of its own,
and checks them against what the programs say they played.

  smf_check.py matches-log FILE.mid LOG    the file holds the log's channel
                                           messages and SysEx, in order, each
                                           at its log time to the millisecond,
                                           then only what closes the notes
                                           still sounding, at the track's end
  smf_check.py matches-raw FILE.mid RAW    the same for the bytes of a raw:
                                           destination, untimed, once the
                                           host's silences are taken out
  smf_check.py closed FILE.mid             nothing sounds and no hold pedal is
                                           down when the track ends
  smf_check.py valid FILE.mid              the file reads back as format 0, its
                                           track ends with its end of track
                                           and the file with the track
  smf_check.py export-index DIR            every file the index lists is there,
                                           reads back, and is as long as listed;
                                           a loop is marked where it says
  smf_check.py gm GM.mid ORIGINAL.mid PROGRAMS
                                           GM.mid, the General MIDI of
                                           ORIGINAL.mid, holds no SysEx; each
                                           note starts when one of the original
                                           starts, on the channel after the
                                           one it came on (parts 1 to 8 on
                                           channels 2 to 9 play on 1 to 8) or
                                           on the drum channel 10 with a key
                                           of the drum kit; each channel's
                                           bank and program come before its
                                           notes, and PROGRAMS lists them:
                                           "1:80,48 10:0", channel then each
                                           program in the order first chosen

Prints the first difference and exits 1; exits 0 when everything agrees.
"""

import os
import sys

import mido

# Data bytes after the status of each kind of channel message.
DATA_LENGTHS = {0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2}


def log_messages(path):
    """The log's data-port bytes as whole messages with the time in µs of
    each one's last byte."""
    timed = []
    with open(path) as log:
        for line in log:
            time_us, _tick, kind, byte = line.split()
            if kind == "d":
                timed.append((int(time_us), int(byte, 16)))
    return stream_messages(timed)


def stream_messages(timed):
    """(time, byte) pairs as whole messages with the time of each one's last
    byte: running status expanded, real-time and system common messages
    left out, as a recording leaves them out."""
    messages = []
    running = None
    current = None  # the message under way: [bytes, wanted length or None for SysEx]
    for t, b in timed:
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


# What the host sends to silence a raw device: all notes off and reset all
# controllers on each of the 16 channels.
HOST_SILENCE = [bytes([0xB0 | c, cc, 0]) for c in range(16) for cc in (0x7B, 0x79)]


def raw_messages(path):
    """The raw bytes as messages, the host's silences taken out, and with
    each a SysEx that a silence cut short, since it comes again whole."""
    with open(path, "rb") as raw:
        messages = [m for _, m in stream_messages([(0, b) for b in raw.read()])]
    out = []
    i = 0
    while i < len(messages):
        if messages[i:i + len(HOST_SILENCE)] == HOST_SILENCE:
            i += len(HOST_SILENCE)
            after = messages[i] if i < len(messages) else b""
            if out and out[-1][0] == 0xF0 and after[:1] == b"\xf0" and after.startswith(out[-1][:-1]):
                out.pop()
            continue
        out.append(messages[i])
        i += 1
    return out


def track_end(path):
    """The time in ms of the file's end of track."""
    now = 0
    for message in mido.MidiFile(path).tracks[0]:
        now += message.time
    return now


def left_sounding(messages):
    """The notes still sounding and the channels whose hold pedal is down
    after `messages`, read as the module reads them: a note-on with velocity
    0 is a release, all notes off (and the mode messages after it) ends a
    channel's notes, resetting the controllers lifts the pedal."""
    sounding, held = set(), set()
    for _, m in messages:
        kind, channel = m[0] & 0xF0, m[0] & 0x0F
        if kind == 0x90 and m[2] > 0:
            sounding.add((channel, m[1]))
        elif kind in (0x80, 0x90):
            sounding.discard((channel, m[1]))
        elif kind == 0xB0:
            if m[1] == 64:
                (held.add if m[2] >= 64 else held.discard)(channel)
            if m[1] == 0x79 or m[1] >= 0x7C:
                held.discard(channel)
            if m[1] >= 0x7B:
                sounding = {(c, n) for c, n in sounding if c != channel}
    return sounding, held


def closed(recording):
    sounding, held = left_sounding(file_messages(recording))
    if sounding or held:
        print(f"at the end {len(sounding)} notes still sound {sorted(sounding)}, "
              f"the hold pedal is down on channels {sorted(held)}")
        return False
    return True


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


def valid(path):
    file_messages(path)
    track = mido.MidiFile(path).tracks[0]
    if not track or track[-1].type != "end_of_track":
        print(f"{path}: the track does not end with its end of track")
        return False
    with open(path, "rb") as f:
        data = f.read()
    # The header (14 bytes), then the track chunk's name and length.
    length = 22 + int.from_bytes(data[18:22], "big")
    if length != len(data):
        print(f"{path}: the track ends at byte {length} of {len(data)}")
        return False
    return True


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


def closes_at_end(recording, expected, got):
    """After the messages `expected` the file `got` holds one note-off for
    each note they left sounding and the pedal lifted where it is down, all
    when the track ends."""
    sounding, held = left_sounding(expected)
    end = track_end(recording)
    want = sorted([bytes([0x80 | c, n, 64]) for c, n in sounding] + [bytes([0xB0 | c, 64, 0]) for c in held])
    tail = got[len(expected):]
    if any(t != end for t, _ in tail) or sorted(m for _, m in tail) != want:
        print(f"after the sent messages the file has {[(t, m.hex()) for t, m in tail]}, "
              f"not {[m.hex() for m in want]} at the end of its track at {end} ms")
        return False
    return True


def matches_log(recording, log):
    expected = log_messages(log)
    got = file_messages(recording)
    for i, ((t_log, m_log), (t_file, m_file)) in enumerate(zip(expected, got)):
        if m_log != m_file or ms(t_log) != t_file:
            print(f"message {i}: the log has {m_log.hex()} at {t_log} µs, the file {m_file.hex()} at {t_file} ms")
            return False
    if len(expected) > len(got):
        print(f"the log has {len(expected)} messages, the file {len(got)}")
        return False
    if not expected:
        print("no messages at all")
        return False
    if track_end(recording) < ms(expected[-1][0]):
        print(f"the track ends at {track_end(recording)} ms, before the log's last message")
        return False
    return closes_at_end(recording, expected, got)


def matches_raw(recording, raw):
    sent = raw_messages(raw)
    got = file_messages(recording)
    for i, (m_raw, (t_file, m_file)) in enumerate(zip(sent, got)):
        if m_raw != m_file:
            print(f"message {i}: the raw bytes have {m_raw.hex()}, the file {m_file.hex()} at {t_file} ms")
            return False
    if len(sent) > len(got) or not sent:
        print(f"the raw bytes have {len(sent)} messages, the file {len(got)}")
        return False
    return closes_at_end(recording, [(0, m) for m in sent], got)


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


# The keys General MIDI's drum kit has sounds on.
GM_DRUM_KEYS = range(35, 82)
GM_DRUM_CHANNEL = 9


def general_midi(gm_path, original_path, programs):
    original = file_messages(original_path)
    if not any(m[0] == 0xF0 for _, m in original):
        print(f"{original_path} holds no SysEx: not the module's own bytes")
        return False
    starts = {}  # time -> the channels a note started on then
    for t, m in original:
        if m[0] & 0xF0 == 0x90 and m[2] > 0:
            starts.setdefault(t, set()).add(m[0] & 0x0F)
    chosen = {}    # channel -> programs in the order first chosen
    current = {}   # channel -> the program now
    banks = {}     # (channel, 0 or 32) -> the bank MSB or LSB selected so far
    notes = 0
    for t, m in file_messages(gm_path):
        kind, channel = m[0] & 0xF0, m[0] & 0x0F
        if m[0] >= 0xF0:
            print(f"{gm_path}: a system message {m.hex()} at {t} ms")
            return False
        if kind == 0xB0 and m[1] in (0, 32):
            banks[channel, m[1]] = m[2]
        elif kind == 0xC0:
            if channel != GM_DRUM_CHANNEL and (banks.get((channel, 0)), banks.get((channel, 32))) != (0, 0):
                print(f"program {m[1]} on channel {channel + 1} at {t} ms without bank 0 selected first")
                return False
            current[channel] = m[1]
            if m[1] not in chosen.setdefault(channel, []):
                chosen[channel].append(m[1])
        elif kind == 0x90 and m[2] > 0:
            notes += 1
            if channel not in current:
                print(f"a note on channel {channel + 1} at {t} ms before any program")
                return False
            if channel == GM_DRUM_CHANNEL:
                if m[1] not in GM_DRUM_KEYS or t not in starts:
                    print(f"drum key {m[1]} at {t} ms: not a kit's key, or no note of the original then")
                    return False
            elif channel + 1 not in starts.get(t, ()):
                print(f"a note on channel {channel + 1} at {t} ms, "
                      f"where the original starts none on channel {channel + 2}")
                return False
    got = " ".join(f"{c + 1}:" + ",".join(str(p) for p in chosen[c]) for c in sorted(chosen))
    if got != programs:
        print(f"programs {got}, not {programs}")
        return False
    if notes == 0:
        print("no notes at all")
        return False
    return True


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "matches-log":
        ok = matches_log(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "matches-raw":
        ok = matches_raw(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "closed":
        ok = closed(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "valid":
        ok = valid(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "export-index":
        ok = export_index(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "gm":
        ok = general_midi(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
