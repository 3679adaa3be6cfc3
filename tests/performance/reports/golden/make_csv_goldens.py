#!/usr/bin/env python3
"""Independent reference for the three CSV reports beside the MIDI file.

Written from the reports' column tables alone, without the C++ code: one header line, then
one line a row, fields joined by "," and each line ended by a line feed; integers in plain
decimal ("-" before a negative one), 8-bit codes as numbers, flags as 0 or 1.
".diagnostics.csv" has one row per expression row with the quantisation error of the event
of the same id; ".performance.csv" one row per expressed event with the owner row of the
same position; ".expected.csv" one row per MIDI note in file order (by tick, note-off before
note-on, then pitch, then id), then the end row. The General MIDI notes and the 960-PPQ tick
rule are those of the MIDI writer's reference. Regenerate the header the tests include with:

    /usr/bin/python3 tests/performance/reports/golden/make_csv_goldens.py > tests/performance/reports/golden/CsvGoldens.h
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "midi", "golden"))
from make_midi_goldens import GM, ticks  # noqa: E402

END = 8_000_000  # two 4/4 bars
TOP = 1 << 63  # the bit of the events a fill made

# (id, instrument, articulation, role, nominal, onset, duration, velocity), in list order:
# ids not ascending, so a row must find its quantisation error by id, not by position.
EVENTS = [
    (258, 2, 3, 0, 0, 0, 250_000, 80),  # closed hat listed before the kick on tick 0
    (257, 0, 0, 0, 0, 0, 250_000, 112),
    (TOP + 3 * 64 + 5, 1, 1, 1, 1_000_000, 998_960, 125_000, 45),  # pulled early, the grid moves it earlier still
    (259, 2, 3, 3, 250_000, 250_000, 250_000, 64),  # goes off on the tick the next hat comes on
    (260, 2, 3, 0, 500_000, 500_000, 125_000, 72),
    (TOP + 3 * 64 + 63, 7, 9, 2, 4_000_000, 4_001_041, 1_000_000, 127),
    (513, 0, 0, 0, 4_000_000, 4_000_000, 3_125, 1),
]

# (section, phrase, group, bar, optionalHat), one per event in the same order.
OWNERS = [
    (1, 1, 1, 0, 1),
    (1, 1, 1, 0, 0),
    (1, 2, 1, 0, 0),
    (1, 1, 1, 0, 1),
    (1, 1, 1, 0, 0),
    (2, 3, 0xFFFF_FFFF_FFFF_FFFF, 1, 0),
    (2, 3, 0xFFFF_FFFF_FFFF_FFFF, 1, 0),
]

# (basisVelocity, velocity, velocityReason, commonUs, instrumentUs, requestedOffset,
#  appliedOffset, spanStart, spanEnd, spanStartReason, spanEndReason, boundaryConstraint,
#  localDivisor, landingAnchor, repetitionAnchor, timingReason), one per event in order.
ROWS = [
    (78, 80, "hat-pulse", 0, 0, 0, 0, -125_000, 250_000, "song-start", "next-onset", "none",
     1, 0, 1, "pulse"),
    (110, 112, "downbeat", 0, 0, 0, 0, 0, 250_000, "song-start", "next-onset", "grid-anchor",
     1, 1, 1, "anchor"),
    (52, 45, "ghost-soften", -1_800, -700, -1_290, -1_040, -3_125, 125_000, "previous-onset",
     "phrase-end", "span-clamp", 4, 0, 0, "lean-early"),
    (64, 64, "unchanged", 350, -350, 0, 0, 0, 250_000, "previous-onset", "next-onset", "none",
     8, 0, 0, "neutral"),
    (70, 72, "hat-pulse", 420, 0, 1_700, 1_700, 0, 500_000, "previous-onset", "bar-end", "none",
     4_294_967_295, 0, 0, "pulse"),
    (127, 127, "landing-crash", 1_041, 0, 1_041, 1_041, 4_000_000, 8_000_000, "landing",
     "song-end", "landing-anchor", 1, 1, 0, "landing"),
    (1, 1, "velocity-floor", 0, 0, 0, 0, 4_000_000, 4_003_125, "landing", "next-onset",
     "landing-anchor", 2, 1, 0, "anchor"),
]

DIAGNOSTICS_HEADER = ("id,basisVelocity,velocity,velocityReason,commonUs,instrumentUs,requestedOffset,"
                      "appliedOffset,spanStart,spanEnd,spanStartReason,spanEndReason,boundaryConstraint,"
                      "localDivisor,landingAnchor,repetitionAnchor,timingReason,onErrorNumerator,"
                      "offErrorNumerator")
PERFORMANCE_HEADER = "id,instrument,articulation,role,nominal,onset,duration,velocity,section,phrase,group,bar,optionalHat"
EXPECTED_HEADER = "tick,type,channel,pitch,velocity"


def lines(header, rows):
    return "".join(line + "\n" for line in [header] + [",".join(str(v) for v in row) for row in rows])


def error(t):
    return ticks(t) * 1_000_000 - t * 960


def reports(events, owners, rows):
    errors = {}
    notes = []
    for (eid, instrument, articulation, _, _, onset, duration, velocity) in events:
        pitch = GM[(instrument, articulation)]
        errors.setdefault(eid, (error(onset), error(onset + duration)))
        notes.append((ticks(onset), 1, pitch, eid, velocity))
        notes.append((ticks(onset + duration), 0, pitch, eid, 0))
    notes.sort(key=lambda n: (n[0], n[1], n[2], n[3]))

    diagnostics = [(e[0],) + r + errors[e[0]] for e, r in zip(events, rows)]
    performance = [e + o for e, o in zip(events, owners)]
    expected = [(tick, "on" if on else "off", 10, pitch, velocity) for (tick, on, pitch, _, velocity) in notes]
    expected.append((ticks(END), "end", 0, 0, 0))
    return (lines(DIAGNOSTICS_HEADER, diagnostics), lines(PERFORMANCE_HEADER, performance),
            lines(EXPECTED_HEADER, expected))


def print_struct(name, fields):
    print(f"struct {name}")
    print("{")
    for field in fields:
        print(f"    {field};")
    print("};")
    print()


def literal(text):
    return 'R"csv(' + text + ')csv"'


def main():
    hits = reports(EVENTS, OWNERS, ROWS)
    empty = reports([], [], [])

    print("#pragma once")
    print()
    print("// Generated by make_csv_goldens.py; do not edit.")
    print()
    print("#include <cstdint>")
    print()
    print("namespace quellmarks::live::csvgoldens")
    print("{")
    print()
    print(f"inline constexpr int64_t end = {END};")
    print()
    print_struct("Event", ("uint64_t id", "uint8_t instrument", "uint8_t articulation", "uint8_t role",
                           "int64_t nominal", "int64_t onset", "int64_t duration", "uint8_t velocity"))
    print("inline constexpr Event events[] = {")
    for e in EVENTS:
        print("    {" + ", ".join(f"{v}u" if i == 0 else str(v) for i, v in enumerate(e)) + "},")
    print("};")
    print()
    print_struct("Owner", ("uint64_t section", "uint64_t phrase", "uint64_t group", "uint64_t bar",
                           "bool optionalHat"))
    print("inline constexpr Owner owners[] = {")
    for (section, phrase, group, bar, hat) in OWNERS:
        print(f"    {{{section}u, {phrase}u, {group}u, {bar}u, {'true' if hat else 'false'}}},")
    print("};")
    print()
    print_struct("Row", ("uint8_t basisVelocity", "uint8_t velocity", "const char* velocityReason",
                         "int64_t commonUs", "int64_t instrumentUs", "int64_t requestedOffset",
                         "int64_t appliedOffset", "int64_t spanStart", "int64_t spanEnd",
                         "const char* spanStartReason", "const char* spanEndReason",
                         "const char* boundaryConstraint", "uint32_t localDivisor", "bool landingAnchor",
                         "bool repetitionAnchor", "const char* timingReason"))
    print("inline constexpr Row rows[] = {")
    for r in ROWS:
        values = []
        for i, v in enumerate(r):
            if isinstance(v, str):
                values.append(f'"{v}"')
            elif i in (13, 14):
                values.append("true" if v else "false")
            elif i == 12:
                values.append(f"{v}u")
            else:
                values.append(str(v))
        print("    {" + ", ".join(values) + "},")
    print("};")
    print()
    for name, texts in (("hits", hits), ("empty", empty)):
        for report, text in zip(("Diagnostics", "Performance", "Expected"), texts):
            print(f"inline constexpr const char* {name}{report} = {literal(text)};")
        print()
    print("} // namespace quellmarks::live::csvgoldens")


if __name__ == "__main__":
    main()
