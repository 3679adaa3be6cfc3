#!/usr/bin/env python3
"""Independent reference for quiet orchestration.

Written from the orchestration rules alone, without the C++ code: the quiet threshold in
single precision in the written order, one entry per phrase, the break and verse choices
drawn with the seeded choice from the motif identity key and the section owner, the verse
backbeat alternating every four bars from its section start, then the plan re-keyed. Each
case is a plan of the reference planner (make_song_plan_goldens.py, the fixture of
tests/performance/plan/PlannerFixture.h) with one change, orchestrated under one policy and
amount. Regenerate the header the orchestration tests include with:

    python3 tests/performance/plan/golden/make_quiet_goldens.py > tests/performance/plan/golden/QuietGoldens.h
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_key_goldens import hexu, motif_keys, seeded_choice  # noqa: E402
from make_owner_goldens import section_owner  # noqa: E402
from make_plan_key_goldens import f32, rekey  # noqa: E402
from make_song_plan_goldens import base_inputs, build_song_plan, cxx_text  # noqa: E402

RETAIN = "retain motif: active/uncertain section"
BEAT_FOUR = "clear break: beat-four snare only; bar-start kick"
OMITTED = "clear break: ordinary snare omitted; bar-start kick"
VERSE = "quiet verse: phrase-owned full/beat-four backbeat; original kick retained"


def threshold(policy, amount):
    """Each operation of the written order rounded to single precision."""
    if policy == 1:
        return f32(0.35)
    if amount <= 1000:
        return f32(f32(f32(amount) * f32(0.35)) / f32(1000.0))
    return f32(f32(f32(f32(amount - 1000) * f32(0.15)) / f32(500.0)) + f32(0.35))


VETO = "quiet-evidence-v3: sustained positive rhythmic evidence contradicts quiet/break label; retain main motif"


def vetoed(plan, policy, phrase):
    """Policy 3 on continuity-v3 evidence: sustained, never reduced evidence over the phrase."""
    if policy != 3 or plan["foundation"]["rhythm"] != 3:
        return False
    a, b = phrase["window"]
    windows = [w for w in plan["foundation"]["continuity"] if w["start"] < b and a < w["end"]]
    held = [w for w in windows if w["established"] and w["allowed"] and w["positive"]]
    return len(windows) > 0 and 4 * len(held) >= 3 * len(windows) and not any(w["reduced"] for w in windows)


def orchestrate(plan, policy, amount):
    """A plan with no orchestration yet; the evidence veto applies under policy 3."""
    assert 1 <= policy <= 3 and amount <= 1500 and plan["orchestrationPolicy"] == 0
    head = plan["request"]
    assert head["identityPolicy"] == 1 and head["configurationVersion"] == 2
    plan["orchestrationPolicy"] = policy
    plan["spaceAmount"] = 1000 if policy == 1 else amount
    identity = motif_keys(head)[0]
    t = threshold(policy, amount)
    owners = {s["id"]: (s["group"], s["sourceIndex"], s["startBar"], s["type"]) for s in plan["sections"]}
    for phrase in plan["phrases"]:
        section = next(s for s in plan["sections"] if s["id"] == phrase["section"])
        entry = dict(phrase=phrase["id"], section=section["id"], snare=0, kick=0, reason=RETAIN)
        quiet = not plan["structureFallback"] and section["confidence"] >= 0.5 and t >= section["intensity"]
        if vetoed(plan, policy, phrase):
            entry["reason"] = VETO
        elif quiet and section["type"] == "break":
            choice = seeded_choice(identity, "live-quiet-break-v1", section_owner(owners, section["id"]), 3, 2)
            entry.update(snare=1 if choice == 0 else 2, kick=1, reason=BEAT_FOUR if choice == 0 else OMITTED)
        elif quiet and section["type"] == "verse":
            m = seeded_choice(identity, "live-quiet-verse-v1", section_owner(owners, section["id"]), 2, 2)
            turns = (phrase["window"][0] - section["window"][0]) // 16000000
            entry.update(snare=(m + turns) % 2, reason=VERSE)
        plan["orchestration"].append(entry)
    rekey(plan)


def sixteen_bar_verse(inp):
    """A quiet sixteen-bar verse of four four-bar phrases before the break."""
    inp["sections"] = [dict(type="intro", start=0, end=4, intensity=0.3, confidence=0.8),
                       dict(type="verse", start=4, end=20, intensity=0.3, confidence=0.8),
                       dict(type="break", start=20, end=24, intensity=0.2, confidence=0.8),
                       dict(type=" Verse", start=24, end=28, intensity=0.7, confidence=0.8),
                       dict(type="drop", start=28, end=32, intensity=0.9, confidence=0.45)]
    inp["hints"] = [("intro", 0, 4, 0), ("verse", 4, 20, 1), ("break", 20, 24, 2), (" Verse", 24, 28, 3),
                    ("Chorus", 28, 32, -1)]


def section(i, **changes):
    return lambda inp: inp["sections"][i].update(changes)


# name, planner change, policy, amount; names must match QuietOrchestrationTest.cpp.
CASES = [
    ("policy 1 keeps its threshold", lambda inp: None, 1, 700),
    ("policy 2 at amount 0", lambda inp: None, 2, 0),
    ("policy 2 at amount 1000", lambda inp: None, 2, 1000),
    ("policy 2 at amount 1500", lambda inp: None, 2, 1500),
    ("policy 3 without continuity", lambda inp: None, 3, 1200),
    ("soul/funk draws the other break", lambda inp: inp["request"].update(style=1), 2, 1000),
    ("quiet sixteen-bar verse", sixteen_bar_verse, 2, 1000),
    ("soul/funk quiet sixteen-bar verse", lambda inp: (sixteen_bar_verse(inp), inp["request"].update(style=1)), 2,
     1000),
    ("a verse at the threshold is quiet", section(3, intensity=0.35), 1, 0),
    ("fallback structure", lambda inp: inp.update(structureFallback=True), 2, 1500),
    ("unsure break", section(2, confidence=0.49), 2, 1500),
]

# 5, 77, 1120 and 1229 round differently when the constants are divided first.
THRESHOLDS = [(1, 0), (1, 700), (1, 1500), (2, 0), (2, 1), (2, 5), (2, 77), (2, 500), (2, 999), (2, 1000), (2, 1001),
              (2, 1120), (2, 1200), (2, 1229), (2, 1499), (2, 1500), (3, 1500)]


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def main():
    out = ["#pragma once", "", "// Generated by tests/performance/plan/golden/make_quiet_goldens.py; do not edit.", "",
           "#include <cstdint>", "#include <vector>", "", "namespace quietgoldens", "{", "",
           "/** The quiet threshold's bit pattern under a policy and amount. */",
           "struct Threshold", "{", "    uint8_t policy;", "    uint16_t amount;", "    uint32_t bits;", "};", "",
           "inline constexpr Threshold thresholds[] = {"]
    for policy, amount in THRESHOLDS:
        out.append("    {%d, %d, 0x%08x}," % (policy, amount, f32_bits(threshold(policy, amount))))
    out += ["};", "", "struct Entry", "{", "    uint64_t phrase, section;", "    uint8_t snare, kick;",
            "    const char* reason;", "};", "", "/** An orchestrated planner case: its amount, entries and keys. */",
            "struct QuietCase", "{", "    const char* name;", "    uint8_t policy;", "    uint16_t amount;",
            "    uint16_t spaceAmount;", "    uint64_t performancePolicy;", "    uint64_t structuralFingerprint;",
            "    std::vector<Entry> entries;", "};", "", "inline const std::vector<QuietCase> quietCases = {"]
    for name, change, policy, amount in CASES:
        inp = base_inputs()
        change(inp)
        plan = build_song_plan(inp)
        orchestrate(plan, policy, amount)
        out.append("    {%s, %d, %d, %d, %s, %s, {" % (cxx_text(name), policy, amount, plan["spaceAmount"],
                                                      hexu(plan["request"]["performancePolicy"]),
                                                      hexu(plan["structuralFingerprint"])))
        for e in plan["orchestration"]:
            out.append("        {%d, %d, %d, %d, %s}," % (e["phrase"], e["section"], e["snare"], e["kick"],
                                                        cxx_text(e["reason"])))
        out.append("    }},")
    out += ["};", "} // namespace quietgoldens"]
    print("\n".join(out))


if __name__ == "__main__":
    main()
