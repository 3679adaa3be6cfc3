#!/usr/bin/env python3
"""Independent reference for the one-shot MIDI writer: notes from hits, break regions, the
note repair and the file's bytes.

Written from the rules' text alone, without the C++ code: 32-bit signed tick arithmetic
with truncating division, the step position as a 32-bit float (numpy) rounded halves away
from zero, the event sequence kept in time order with equal ticks in the order added, a
note-off put just before a note-on that comes while its pitch still sounds, running status
for channel events. Regenerate the header the tests include with:

    /usr/bin/python3 tests/oneshot/golden/make_local_midi_goldens.py > tests/oneshot/golden/LocalMidiGoldens.h
"""

import math

import numpy as np

F = np.float32

GM = {"kick": 36, "snare": 38, "closed_hat": 42, "open_hat": 46, "crash": 49, "ride": 51,
      "tom_1": 45, "tom_2": 50, "perc_1": 39, "perc_2": 54}


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def clamp(x, lo, hi):
    return lo if x < lo else (hi if x > hi else x)


def roundf(x):
    x = float(x)
    return math.copysign(math.floor(abs(x) + 0.5), x)


def bar_ticks(p):
    return tdiv(max(p["num"], 1) * 3840, max(p["den"], 1))


def step_ticks(p):
    return max(tdiv(bar_ticks(p), 16), 1)


def total_ticks(p):
    return bar_ticks(p) * max(p["bars"], 1)


def hits_to_notes(p):
    notes = []
    step = step_ticks(p)
    for bar, hits in p["hits"]:
        for name, pos, length, vel in hits:
            note = GM.get(name.strip().lower(), -1)
            if note < 0:
                continue
            product = F(step) * F(clamp(F(pos), F(0), F(15.95)))
            start = bar * bar_ticks(p) + int(roundf(product))
            length_ticks = step * clamp(length, 1, 3)
            notes.append([note, clamp(vel, 20, 115), max(start, 0), start + max(length_ticks, step)])
    return notes


def break_regions(p):
    sections = sorted(p["sections"], key=lambda s: s[1])
    regions = []
    i = 0
    while i < len(sections):
        if sections[i][0].lower() != "break":
            i += 1
            continue
        start = sections[i][1]
        end = start + 1
        j = i
        while True:
            end = max(end, sections[j][2])
            followed = j + 1 < len(sections)
            if followed and sections[j + 1][0].lower() == "break" and end >= sections[j + 1][1]:
                j += 1
                continue
            break
        regions.append((start, end, followed))
        i = j + 1
    return regions


def apply_break_regions(notes, p):
    regions = break_regions(p)
    if not regions:
        return notes
    bt, st = bar_ticks(p), step_ticks(p)
    kept = []
    for n in notes:
        keep = True
        for start, end, followed in regions:
            if bt * start <= n[2] < bt * end:
                keep = followed and n[0] == 38 and n[2] >= bt * (end - 1) + 14 * st
                break
        if keep:
            kept.append(n)
    return kept


def sanitize(notes, p):
    total, step = total_ticks(p), step_ticks(p)
    out = []
    for pitch, vel, start, end in notes:
        if pitch <= 0 or vel <= 0 or start >= total:
            continue
        vel = clamp(vel, 20, 115)
        start = 0 if start < 0 else min(start, total - 1)
        end = start + 1 if end < start + 1 else min(end, total)
        out.append([pitch, vel, start, end])
    if not out:
        for i, pitch in enumerate((36, 42, 38, 42)):
            start = min(4 * i * step, total - 1)
            out.append([pitch, 90, start, min(start + step, total)])
    out.sort(key=lambda n: (n[2], n[0], n[1], n[3]))
    kept = []
    latest = {}
    for n in out:
        k = latest.get(n[0])
        if k is not None and n[2] < kept[k][3]:
            if n[2] == kept[k][2]:
                if n[1] > kept[k][1]:
                    kept[k] = list(n)
                continue
            kept[k][3] = max(kept[k][2] + 1, n[2] - 16)
        if n[2] < total and n[2] < n[3]:
            kept.append(list(n))
            latest[n[0]] = len(kept) - 1
    if kept and kept[-1][3] < total:
        kept.append([42, 42, max(total - step, 0), total])
    return kept


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return out


def events_of(notes, p):
    """(tick, bytes) in file order."""
    tempo = max(int(roundf(60000000.0 / max(p["bpm"], 1.0))), 1) & 0xFFFFFF
    den = max(p["den"], 1)
    power = 0
    while (1 << power) < den:
        power += 1
    added = [(0, [0xFF, 0x51, 0x03, tempo >> 16, (tempo >> 8) & 0xFF, tempo & 0xFF]),
             (0, [0xFF, 0x58, 0x04, max(p["num"], 1), power, 1, 96])]
    for pitch, vel, start, end in notes:
        added.append((start, [0x99, pitch & 0x7F, min(vel, 127)]))
        added.append((end, [0x89, pitch & 0x7F, 0]))
    events = sorted(added, key=lambda e: e[0])  # stable: equal ticks keep the order added

    i = 0
    while i < len(events):
        tick, data = events[i]
        if data[0] == 0x99:
            for j in range(i + 1, len(events)):
                other = events[j][1]
                if other[0] in (0x89, 0x99) and other[1] == data[1]:
                    if other[0] == 0x99:
                        events.insert(j, (events[j][0], [0x89, data[1], 0]))
                    break
        i += 1
    return events


def file_bytes(events):
    track = []
    last_tick = 0
    last_status = None
    for tick, data in events:
        track += vlq(tick - last_tick)
        last_tick = tick
        if data[0] < 0xF0 and data[0] == last_status:
            track += data[1:]
        else:
            track += data
        last_status = data[0]
    track += [0x00, 0xFF, 0x2F, 0x00]
    header = list(b"MThd") + [0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0]
    n = len(track)
    return header + list(b"MTrk") + [n >> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF] + track


def mido_dump(events):
    """What tests/support/MidoDump.h prints for the file."""
    lines = ["type 1 tracks 1 division 960"]
    for tick, data in events:
        if data[0] == 0xFF and data[1] == 0x51:
            lines.append("%d tempo %d" % (tick, (data[3] << 16) | (data[4] << 8) | data[5]))
        elif data[0] == 0xFF and data[1] == 0x58:
            lines.append("%d meter %d %d %d %d" % (tick, data[3], 1 << data[4], data[5], data[6]))
        elif data[0] == 0x99:
            lines.append("%d note_on 10 %d %d" % (tick, data[1], data[2]))
        else:
            lines.append("%d note_off 10 %d %d" % (tick, data[1], data[2]))
    lines.append("%d end" % events[-1][0])
    return "\n".join(lines) + "\n"


CASES = [
    {
        # Two voices on one tick (running status), one-pitch overlaps, an unknown lane, a
        # break with a late snare, a hat still sounding when the end pad starts.
        "name": "verse, break and drop in 4/4 at 124.5 BPM",
        "bpm": 124.5, "num": 4, "den": 4, "bars": 4,
        "sections": [("verse", 0, 2), ("break", 2, 3), ("drop", 3, 4)],
        "hits": [
            (0, [("kick", 0.0, 2, 100), ("closed_hat", 0.0, 1, 64), ("closed_hat", 0.5, 1, 70),
                 ("snare", 4.0, 1, 70), ("snare", 4.0, 1, 96), ("cowbell", 6.0, 1, 80),
                 (" Kick", 8.0, 1, 130), ("kick", 8.5, 3, 10), ("open_hat", 14.0, 3, 77)]),
            (1, [("kick", 0.0, 1, 99), ("tom_1", 12.0, 1, 81), ("tom_2", 13.0, 1, 82),
                 ("crash", 15.95, 3, 90)]),
            (2, [("kick", 0.0, 1, 99), ("snare", 13.0, 1, 60), ("snare", 14.0, 1, 61),
                 ("snare", 15.0, 1, 62), ("perc_1", 15.0, 1, 63)]),
            (3, [("ride", 0.0, 1, 88), ("perc_2", 2.25, 1, 55), ("closed_hat", 13.0, 3, 50),
                 ("snare", 14.0, 1, 70)]),
        ],
    },
    {
        "name": "6/8 at 90 BPM ending in a break",
        "bpm": 90.0, "num": 6, "den": 8, "bars": 3,
        "sections": [("intro", 0, 1), ("break", 1, 2), ("break", 2, 3)],
        "hits": [
            (0, [("kick", 0.0, 1, 90), ("snare", 6.0, 2, 80), ("closed_hat", 15.5, 1, 40)]),
            (1, [("kick", 0.0, 1, 90), ("snare", 15.0, 1, 80)]),
            (2, [("snare", 14.0, 1, 80), ("snare", 15.0, 1, 81)]),
        ],
    },
    {
        "name": "an empty 3/4 pattern at 3.5 BPM",
        "bpm": 3.5, "num": 3, "den": 4, "bars": 0,
        "sections": [],
        "hits": [],
    },
    {
        "name": "7/8 at 200 BPM, hits before the clip and outside it",
        "bpm": 200.0, "num": 7, "den": 8, "bars": 2,
        "sections": [("drop", 0, 2)],
        "hits": [
            (0, [("kick", -1.0, 1, 90), ("kick", 0.25, 1, 91), ("ride", 7.3, 0, 50), ("ride", 7.4, 9, 52)]),
            (1, [("closed_hat", 3.0, 1, 19), ("closed_hat", 3.0, 1, 20), ("tom_2", 15.0, 3, 70)]),
            (2, [("kick", 0.0, 1, 90)]),
        ],
    },
]


def cpp_float(x):
    text = repr(float(F(x)))
    return text + "f"


def main():
    out = []
    out.append("#pragma once\n")
    out.append("// Generated by tests/oneshot/golden/make_local_midi_goldens.py; do not edit.\n")
    out.append("#include <cstdint>\n#include <vector>\n")
    out.append("namespace localmidigoldens\n{")
    out.append("struct Hit\n{\n    const char* instrument;\n    float step;\n    int32_t length, velocity;\n};\n")
    out.append("struct Bar\n{\n    int32_t bar;\n    std::vector<Hit> hits;\n};\n")
    out.append("struct Section\n{\n    const char* label;\n    int32_t start, end;\n};\n")
    out.append("struct Note\n{\n    int32_t pitch, velocity, startTick, endTick;\n};\n")
    out.append("struct Case\n{\n    const char* name;\n    double bpm;\n    int32_t numerator, denominator, barCount;\n"
               "    std::vector<Section> sections;\n    std::vector<Bar> bars;\n    std::vector<Note> notes; // after sanitizeNotes\n"
               "    std::vector<uint8_t> bytes;\n    const char* midoDump;\n};\n")
    out.append("inline const std::vector<Case> cases {")
    for c in CASES:
        notes = sanitize(apply_break_regions(hits_to_notes(c), c), c)
        events = events_of(notes, c)
        data = file_bytes(events)
        out.append("    {")
        out.append('        "%s", %r, %d, %d, %d,' % (c["name"], c["bpm"], c["num"], c["den"], c["bars"]))
        out.append("        {" + ", ".join('{ "%s", %d, %d }' % s for s in c["sections"]) + "},")
        out.append("        {")
        for bar, hits in c["hits"]:
            text = ", ".join('{ "%s", %s, %d, %d }' % (n, cpp_float(s), l, v) for n, s, l, v in hits)
            out.append("            { %d, { %s } }," % (bar, text))
        out.append("        },")
        out.append("        {" + ", ".join("{ %d, %d, %d, %d }" % tuple(n) for n in notes) + "},")
        out.append("        {")
        for k in range(0, len(data), 16):
            out.append("            " + ", ".join("0x%02X" % b for b in data[k:k + 16]) + ",")
        out.append("        },")
        dump = mido_dump(events).replace("\n", "\\n")
        out.append('        "%s",' % dump)
        out.append("    },")
    out.append("};")
    out.append("} // namespace localmidigoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
