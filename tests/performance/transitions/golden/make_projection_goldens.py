#!/usr/bin/env python3
"""Independent reference for the musical plan projection.

Written from the projection's field lists alone, without the C++ code: every integer, flag,
count and time one 8-byte little-endian word (signed values two's complement), a text its
8-byte byte count and its bytes, lists their count and their rows, plan rows named by their
owner keys; the hash is plain FNV-1a 64 over the bytes. Regenerate the header the projection
tests include with:

    python3 tests/performance/transitions/golden/make_projection_goldens.py > tests/performance/transitions/golden/ProjectionGoldens.h
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_key_goldens import DEFAULTS, fnv, hexu, motif_keys, text, u64, words  # noqa: E402
from make_transition_goldens import options, rise_plan_bytes, transition  # noqa: E402

BAR = 4000000


# ---- owner keys ---------------------------------------------------------------------

def host_bar_start(t, phase):
    return (t + phase) // BAR * BAR - phase


def section_owner(plan, sid):
    s = plan["sections"][sid]
    return fnv(text("live-section-owner-v1") + u64(s["sourceIndex"]) + u64(s["startBar"]) + text(s["type"]))


def phrase_owner(plan, pid):
    p = plan["phrases"][pid]
    start = host_bar_start(p["window"][0], plan["gridPhase"])
    return fnv(text("live-phrase-owner-v1") + u64(section_owner(plan, p["section"])) + u64(start))


def transition_owner(plan, source, target, boundary):
    return fnv(text("live-transition-owner-v1") + u64(section_owner(plan, source))
               + u64(section_owner(plan, target)) + u64(boundary))


def group_owner(plan, gid):
    first = min(sid for sid, s in plan["sections"].items() if s["group"] == gid)
    return section_owner(plan, first)


# ---- the projection -----------------------------------------------------------------

def projection(plan):
    r = plan["request"]
    typed = r["analysisPolicy"] == 1
    out = text("live-musical-plan-v2" if typed else "live-musical-plan-v1") + words(2 if typed else 1)
    out += words(r["identityPolicy"], r["configurationVersion"], motif_keys(r)[0])
    out += words(1, 1, 1, 1, 1, 1)
    out += words(r["bpm"], r["numerator"], r["denominator"], plan["musicalEnd"], plan["gridPhase"],
                 plan["gridSource"], plan["gridPolicy"], plan["structureFallback"], plan["mainGrooveId"])
    out += words(len(plan["silence"]))
    for start, end in plan["silence"]:
        out += words(start, end)

    out += words(len(plan["groups"]))
    for gid, (groove, members) in sorted(plan["groups"].items()):
        uncertain = plan["structureFallback"] or any(plan["sections"][m]["confidence"] < 0.5 for m in members)
        out += words(gid, group_owner(plan, gid), groove, len(members), *members, 1 if uncertain else 0)

    out += words(len(plan["sections"]))
    for sid, s in sorted(plan["sections"].items()):
        out += words(sid, s["group"], s["sourceIndex"]) + text(s["type"])
        out += words(s["window"][0], s["window"][1], s["denseHat"])

    out += words(len(plan["phrases"]))
    for pid, p in sorted(plan["phrases"].items()):
        out += words(pid, p["section"], p["group"], phrase_owner(plan, pid), p["window"][0], p["window"][1],
                     p["targetBars"], p["partialStart"], p["partialEnd"])

    out += words(len(plan["bars"]))
    for bid, detail, origin, coverage, partial, optional_hat in plan["bars"]:
        owner = 0 if detail == 0 else phrase_owner(plan, detail)
        out += words(bid, origin, coverage[0], coverage[1], partial, owner, optional_hat)

    o = plan["options"]
    out += words(o["enabled"], o["crash"])

    out += words(len(plan["transitions"]))
    for t in plan["transitions"]:
        out += words(t["id"], t["sourcePhrase"], t["targetPhrase"], t["sourceSection"], t["targetSection"],
                     transition_owner(plan, t["sourceSection"], t["targetSection"], t["landing"]),
                     t["fillStart"], t["landing"], t["family"], t["ownedInstruments"], t["maxHits"], t["maxHands"],
                     t["retainKick"],
                     t["landingBar"][0], t["landingBar"][1], t["kick"], t["hat"], t["crash"])

    out += words(len(plan["decisions"]))
    for phrase, boundary, selected, reason in plan["decisions"]:
        out += words(phrase, boundary, selected) + text(reason)

    if typed:
        out += text("live-analysis-plan-policy-v1") + words(1, 2, 1)

    if plan["orchestrationPolicy"] != 0:
        out += text("live-quiet-orchestration-projection-v1")
        out += words(plan["orchestrationPolicy"], len(plan["orchestration"]))
        for phrase, section, snare, kick in plan["orchestration"]:
            out += words(phrase, section, snare, kick)

    e = plan["evidence"]
    if e["rhythmPolicy"] != 0:  # the evidence encodes to bytes
        out += text("live-audio-decisions-v1") + words(e["rhythmPolicy"], e["endPolicy"], len(e["windows"]))
        for start, end, backbeat in e["windows"]:
            out += words(start, end, backbeat)

    out += rise_plan_bytes(plan)
    return out


# ---- the tiny plans (mirrored in MusicalPlanProjectionTest.cpp) ------------------------

# Bar lines 250,000 before every multiple of 4,000,000: the first phrase starts inside a bar.
PHASE = 250000

REQUEST = dict(DEFAULTS, audio=0xA0D10, baseSeed=0x5EED0000CAFE, style=1, variant=3, bpm=121000,
               configurationVersion=2, identityPolicy=1, keyPolicy=3, engineVersion=2,
               performancePolicy=0x0303030303030303)


BOUNDARY = "qualified section boundary; explicit snare/hat ownership, kick retained"


def fill(tid, source, target, fill_start, landing, family, max_hits, bar, crash, kind):
    return transition(tid, source, target, fill_start, landing, family, max_hits, bar, (landing, landing + BAR), crash,
                      BOUNDARY, kind)


UNTYPED = dict(
    request=REQUEST,
    musicalEnd=24000000, gridPhase=PHASE, gridSource=0, gridPolicy=0, structureFallback=0, mainGrooveId=2,
    silence=[(23750000, 24000000)],
    groups={1: (2, [1]), 2: (3, [2, 3])},
    sections={
        1: dict(group=1, sourceIndex=0, startBar=0, type="verse", window=(0, 15750000), denseHat=0, confidence=0.8),
        2: dict(group=2, sourceIndex=1, startBar=4, type="chorus", window=(15750000, 19750000), denseHat=1,
                confidence=0.9),
        3: dict(group=2, sourceIndex=2, startBar=5, type="chorus", window=(19750000, 24000000), denseHat=0,
                confidence=0.4),
    },
    phrases={
        1: dict(section=1, group=1, window=(0, 15750000), targetBars=4, partialStart=1, partialEnd=0),
        2: dict(section=2, group=2, window=(15750000, 19750000), targetBars=4, partialStart=0, partialEnd=1),
        3: dict(section=3, group=2, window=(19750000, 23750000), targetBars=4, partialStart=0, partialEnd=0),
    },
    bars=[  # id, detailPhrase, origin, coverage, partial, allowOptionalHat
        (1, 1, -250000, (0, 3750000), 1, 0),
        (2, 1, 3750000, (3750000, 7750000), 0, 0),
        (5, 2, 15750000, (15750000, 19750000), 0, 1),
        (7, 0, 23750000, (23750000, 24000000), 1, 0),
    ],
    options=options(enabled=1, crash=1),
    transitions=[fill(1, 1, 2, 13750000, 15750000, 2, 4, 5, 1, 0),
                 fill((1 << 32) + 5, 2, 3, 18750000, 19750000, 0, 3, 6, 0, 1)],
    decisions=[(1, 15750000, 1, BOUNDARY),
               (2, 19750000, 0, "Übergang: quiet internal phrase boundary: preserve groove")],
    orchestrationPolicy=0, orchestration=[],
    evidence=dict(rhythmPolicy=0, endPolicy=0, windows=[]),
    rise=[], anchor=0, cadence=[],
)

TYPED = dict(
    UNTYPED,
    request=dict(REQUEST, analysisPolicy=1, analysisMetadataFingerprint=0x0123ABCD),
    structureFallback=1,
    orchestrationPolicy=2,
    orchestration=[(2, 2, 1, 1), (3, 3, 0, 0)],
    evidence=dict(rhythmPolicy=1, endPolicy=1,
                  windows=[(0, 2000000, 1), (2000000, 4000000, 0), (4000000, 24000000, 1)]),
    options=options(enabled=1, crash=1, rise=2, rise_amount=1300),
    rise=[(15750000, 1, 1, 1, "RISE phrase-v2: centered phrase ending; short snare, existing landing, no crash")],
)

PLANS = [("untyped", UNTYPED), ("typed", TYPED)]


def main():
    out = ["#pragma once", "", "// Generated by tests/performance/transitions/golden/make_projection_goldens.py; do not edit.",
           "", "#include <cstdint>", "", "namespace projectiongoldens", "{"]
    for name, plan in PLANS:
        data = projection(plan)
        out.append("inline constexpr uint64_t %sHash = %s;" % (name, hexu(fnv(data))))
        out.append("inline constexpr uint64_t %sSize = %d;" % (name, len(data)))
        out.append("inline constexpr const char* %sHex =" % name)
        hexed = data.hex()
        for i in range(0, len(hexed), 96):
            out.append('    "%s"' % hexed[i:i + 96])
        out[-1] += ";"
    out += ["} // namespace projectiongoldens", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
