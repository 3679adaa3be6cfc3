#!/usr/bin/env python3
"""Independent reference for the song plan's keys, its control response bytes and the SPACE
bar plan.

Written from the key layouts and the SPACE rules alone, without the C++ code: every
integer, flag, count and time one 8-byte little-endian word, a float its bit pattern in a
word, a text its 8-byte length and its bytes, a list its count and its items, a block opened
by its policy identifier. Every SPACE product and quotient is an integer, as the rules
state. Regenerate the header the key and SPACE tests include with:

    python3 tests/performance/plan/golden/make_plan_key_goldens.py > tests/performance/plan/golden/PlanKeyGoldens.h
"""

import copy
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_foundation_goldens import cxx_bytes, hexu  # noqa: E402
from make_foundation_goldens import encode as encode_evidence  # noqa: E402
from make_key_goldens import DEFAULTS, fingerprint_bytes, request_keys, text, u64, words  # noqa: E402

BAR = 4000000
CELL = 2 * BAR


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_word(x):
    return u64(struct.unpack("<I", struct.pack("<f", x))[0])


def ranges(rs):
    return words(len(rs)) + b"".join(words(a, b) for a, b in rs)


# ---- the fixture plan (mirrored in tests/performance/plan/KeysFixture.h) -------------

METADATA = dict(confidenceScope=1, calibrated=0, localBoundaryConfidence=0, clusterSemantics=1,
                sourceLowConfidence=0, meterSource=0, version=1, quiet=1, nearFullScalePeak=1,
                lowDynamicRange=1, readIncomplete=1, fallbackReason=1, peakMono=0.5, medianRms=None,
                robustRange=0.25)


def encode_metadata(m):
    out = text("live-analysis-metadata-v1")
    out += words(1, m["confidenceScope"], m["calibrated"], m["localBoundaryConfidence"], m["clusterSemantics"],
                 m["sourceLowConfidence"], m["meterSource"], m["version"], m["quiet"], m["nearFullScalePeak"],
                 m["lowDynamicRange"], m["readIncomplete"], m["fallbackReason"])
    for name in ("peakMono", "medianRms", "robustRange"):
        v = m[name]
        out += words(0 if v is None else 1)
        if v is not None:
            out += struct.pack("<f", v)
    return out


def continuity(start, end, full, ref, established=True):
    return dict(start=start, end=end, full=full, band=full // 2, ratio=500, mod=100, refFull=ref, refBand=ref // 2,
                positive=True, reduced=False, established=established, allowed=established, reason="c")


M = 1000000
END = 62500000
PHASE = 1000000
SILENCE = [(33500000, 34000000)]

# id: (group, sourceIndex, startBar, endBar, type, cluster, intensity, confidence, window, denseHat, reason).
# The windows line up with the two-bar cells of the grid, so each cell's intensity is the
# one section's; the last cell mixes two.
SECTIONS = [
    (1, 1, 0, 0, 2, "intro", None, 0.65, 0.8, (0, 7 * M), False, "intro"),
    (2, 2, 1, 2, 4, "verse", 0, 0.377, 0.8, (7 * M, 15 * M), False, ""),
    (3, 2, 2, 4, 6, "verse", 0, 0.748, 0.5, (15 * M, 23 * M), True, ""),
    (4, 2, 3, 6, 8, "chorus", 1, 0.747, 0.49, (23 * M, 31 * M), True, "lift"),
    (5, 3, 4, 8, 10, "break", -3, 0.649, 0.9, (31 * M, 39 * M), False, "quiet"),
    (6, 2, 5, 10, 12, "verse", 0, 0.378, 0.7, (39 * M, 47 * M), False, ""),
    (7, 3, 6, 12, 15, "break", None, 0.2, 0.6, (47 * M, 59 * M), False, ""),
    (8, 3, 7, 15, 16, "outro", None, 0.6, 0.6, (59 * M, END), False, "tail"),
]

GROUPS = [(1, 1, [1], "intro backbone"), (2, 0, [2, 3, 4, 6], "verse family"), (3, 1, [5, 7, 8], "breaks")]


def is_bar_line(t):
    return (t + PHASE) % BAR == 0


def fixture_plan():
    sections = [dict(id=s[0], group=s[1], sourceIndex=s[2], startBar=s[3], endBar=s[4], type=s[5], cluster=s[6],
                     intensity=f32(s[7]), confidence=f32(s[8]), window=s[9], denseHat=s[10], reason=s[11])
                for s in SECTIONS]
    phrases = [dict(id=s["id"], section=s["id"], group=s["group"], window=s["window"],
                    targetBars=8 if s["window"][1] - s["window"][0] > 2 * CELL else 4,
                    partialStart=not is_bar_line(s["window"][0]), partialEnd=not is_bar_line(s["window"][1]),
                    reason="phrase %d" % s["id"]) for s in sections]
    bars = []
    for k in range(16):
        origin = k * BAR - PHASE
        coverage = (max(0, origin), min(END, origin + BAR))
        holder = next(p for p in phrases if p["window"][0] <= coverage[0] < p["window"][1])
        bars.append(dict(id=k + 1, detailPhrase=holder["id"], origin=origin, coverage=coverage,
                         partial=coverage != (origin, origin + BAR), allowOptionalHat=k % 2 == 1))
    orchestration = [dict(phrase=p["id"], section=p["section"],
                          snare=1 if sections[p["section"] - 1]["type"] == "break" else 0,
                          kick=1 if sections[p["section"] - 1]["type"] == "break" else 0,
                          reason="quiet-evidence-v3: break" if sections[p["section"] - 1]["type"] == "break" else "")
                     for p in phrases]
    evidence = dict(
        rhythm=3, end=1, fp=0x0123456789ABCDEF, frames=1500000, rate=48000, lastActive=1499000,
        lastActiveQn=62450000, detectedEnd=END, terminal=True,
        windows=[dict(start=0, end=2 * M, bb=True, ratio=300, rms=5000, low=2, high=3),
                 dict(start=2 * M, end=4 * M, bb=False, ratio=100, rms=400, low=0, high=1)],
        silences=list(SILENCE), basis=[], probes=[], decisions=[], cbasis=[],
        continuity=[
            continuity(8 * M, 9 * M, 250, 1000),              # exactly 25 %
            continuity(9 * M, 10 * M, 249, 1000),             # just under 25 %, joins the one before
            continuity(10 * M, 11 * M, 900, 1000, False),     # not established
            continuity(12 * M, 13 * M, 900, 0),               # no reference
            continuity(13 * M, 14 * M, 99, 500),              # below the least full-band level
            continuity(20 * M, 21 * M, 340, 1000),            # 34 %, section confidence exactly 0.5
            continuity(24 * M, 25 * M, 900, 1000),            # section confidence 0.49
            continuity(33 * M, 34 * M, 900, 1000),            # reaches into the silence
            continuity(34 * M, 35 * M, 900, 1000),            # starts where the silence ends
            continuity(35 * M, 36 * M, 900, 1000),            # joins the one before
            continuity(40 * M, 40 * M, 900, 1000),            # empty
            continuity(62 * M, 63 * M, 900, 1000),            # cut at the musical end
            continuity(END, END + M, 900, 1000),              # after the last bar
        ])
    request = dict(DEFAULTS)
    request.update(audio=0x0123456789ABCDEF, analysis=0x1122334455667788, boundaries=[16000000, 32000000],
                   captureDuration=END, analysisDuration=END, startPpq=1000000, known=1, positionSource=0,
                   tempoSource=0, confidence=900, controls=[250, 600, 500, 700, 500, 400],
                   baseSeed=0xDEADBEEFCAFEF00D, engineVersion=2, configurationVersion=2, keyPolicy=3,
                   identityPolicy=1, analysisPolicy=1,
                   analysisMetadataFingerprint=fingerprint_bytes(0, 1, encode_metadata(METADATA)))
    return dict(request=request, musicalEnd=END, gridPhase=PHASE, gridSource=0, gridPolicy=0,
                structureFallback=False, mainGrooveId=1,
                groups=[dict(id=g[0], grooveId=g[1], sections=g[2], reason=g[3]) for g in GROUPS],
                sections=sections, phrases=phrases, bars=bars, silence=list(SILENCE),
                analysisMetadata=METADATA, orchestrationPolicy=3, orchestration=orchestration, spaceAmount=1000,
                foundation=evidence, controlResponse=dict(mask=0, space=500, rise=500, impact=500),
                barDecisions=[], audibleGrooveHolds=[])


# ---- control response policy ----------------------------------------------------------

CONSTANTS = [500, 1000, 8, 50, 400, 450, 0, 200, 350, 650, 100, 400, 40, 3, 50, 100, 26, 18, 20, 14, 10, 12,
             600, 400]
OFFSETS = [450, 0, 200, 350]


def bound(r):
    if r["mask"] > 7:
        return False
    for bit, name in ((1, "space"), (2, "rise"), (4, "impact")):
        if r[name] > 1000 or (not r["mask"] & bit and r[name] != 500):
            return False
    return True


def encode_policy(r):
    assert bound(r)
    if r["mask"] == 0:
        return b""
    return text("live-control-response-v1") + words(1, r["mask"], r["space"], r["rise"], r["impact"], *CONSTANTS)


def encode_bar_plan(plan):
    out = encode_policy(plan["controlResponse"])
    if not out:
        return b""
    out += text("live-control-bar-plan-v1") + words(len(plan["barDecisions"]))
    for d in plan["barDecisions"]:
        out += words(d["window"][0], d["window"][1], d["threshold"], d["addBreak"], d["releaseQuiet"])
    return out + ranges(plan["audibleGrooveHolds"])


def section_intensity(plan, a, b):
    total = weighted = 0
    for s in plan["sections"]:
        w = max(0, min(s["window"][1], b) - max(s["window"][0], a))
        value = math.floor(min(max(s["intensity"], 0.0), 1.0) * 1000 + 0.5)
        weighted += value * w
        total += w
    return 0 if total == 0 else (weighted + total // 2) // total


def hold_level(space):
    n = 1500 - 3 * space
    q = abs(n) // 50  # the quotient truncates toward zero
    return 40 + (q if n >= 0 else -q)


def decision_at(plan, t):
    return next((d for d in plan["barDecisions"] if d["window"][0] <= t < d["window"][1]), None)


def section_at(plan, t):
    return next((s for s in plan["sections"] if s["window"][0] <= t < s["window"][1]), None)


def apply_control_response(plan, r):
    plan["controlResponse"] = dict(r)
    plan["barDecisions"] = []
    plan["audibleGrooveHolds"] = []
    S = r["space"]
    if r["mask"] & 1 and S != 500:
        for bar in plan["bars"]:
            k = (plan["gridPhase"] + bar["origin"]) // BAR
            c = k // 2
            d = section_intensity(plan, c * CELL - plan["gridPhase"], c * CELL - plan["gridPhase"] + CELL)
            if S < 500:
                threshold = 400 * d // 1000 + 50 + OFFSETS[c % 4]
                add = (k % 8 != 0 or d < 650) and 1000 - 2 * S >= threshold
                release = False
            else:
                threshold = 100 + (400000 - 400 * d) // 1000
                release = 2 * S - 1000 >= threshold
                add = False
            plan["barDecisions"].append(dict(window=bar["coverage"], threshold=threshold, addBreak=add,
                                             releaseQuiet=release))
        if (S > 500 and not plan["structureFallback"] and plan["gridSource"] != 2
                and plan["request"]["tempoSource"] != 2 and plan["analysisMetadata"]["meterSource"] != 2):
            b = hold_level(S)
            holds = plan["audibleGrooveHolds"]
            for w in plan["foundation"]["continuity"]:
                t = w["start"]
                d = decision_at(plan, t)
                if d is None:
                    continue
                if not (d["releaseQuiet"] and w["established"] and w["refFull"] != 0 and w["full"] >= 100
                        and w["full"] * 100 >= b * w["refFull"]):
                    continue
                s = section_at(plan, t)
                if s is None or s["confidence"] < 0.5:
                    continue
                e = min(plan["musicalEnd"], w["end"])
                if e <= t or any(a < e and t < z for a, z in plan["silence"]):
                    continue
                if holds and holds[-1][1] == t:
                    holds[-1] = (holds[-1][0], e)
                else:
                    holds.append((t, e))
    rekey(plan)


# ---- the keys ---------------------------------------------------------------------------

def performance_policy_fingerprint(grid_policy, silence, orchestration):
    out = text("live-performance-policy-v1") + words(1, 1, 1, grid_policy, 125000, 100, 104, 58, 82)
    out += ranges(silence)
    if orchestration != 0:
        out += text("live-quiet-orchestration-v1") + words(orchestration, 350, 500)
    return fingerprint_bytes(0, 1, out)


def binding_key(plan):
    key = performance_policy_fingerprint(plan["gridPolicy"], plan["silence"], plan["orchestrationPolicy"])
    bar_plan = encode_bar_plan(plan)
    if bar_plan:
        key = fingerprint_bytes(key, 1, bar_plan)
    evidence = encode_evidence(plan["foundation"])
    if evidence or plan["orchestrationPolicy"] in (2, 3):
        out = text("live-beta003-performance-binding-v1") + words(key, plan["spaceAmount"], len(evidence)) + evidence
        key = fingerprint_bytes(0, 1, out)
    return key


def song_plan_bytes(plan):
    out = text("live-song-plan-v1") + words(request_keys(plan["request"])[0], 1, 1, 1)
    out += words(plan["musicalEnd"], plan["gridPhase"], plan["gridSource"], plan["gridPolicy"],
                 plan["structureFallback"], plan["mainGrooveId"])
    out += words(len(plan["groups"]))
    for g in plan["groups"]:
        out += words(g["id"], g["grooveId"], len(g["sections"]), *g["sections"]) + text(g["reason"])
    out += words(len(plan["sections"]))
    for s in plan["sections"]:
        out += words(s["id"], s["group"], s["sourceIndex"], s["startBar"], s["endBar"]) + text(s["type"])
        out += words(s["cluster"] is not None) + (words(s["cluster"]) if s["cluster"] is not None else b"")
        out += f32_word(s["intensity"]) + f32_word(s["confidence"])
        out += words(s["window"][0], s["window"][1], s["denseHat"]) + text(s["reason"])
    out += words(len(plan["phrases"]))
    for p in plan["phrases"]:
        out += words(p["id"], p["section"], p["group"], p["window"][0], p["window"][1], p["targetBars"],
                     p["partialStart"], p["partialEnd"]) + text(p["reason"])
    out += words(len(plan["bars"]))
    for b in plan["bars"]:
        out += words(b["id"], b["detailPhrase"], b["origin"], b["coverage"][0], b["coverage"][1], b["partial"],
                     b["allowOptionalHat"])
    out += ranges(plan["silence"])
    if plan["request"]["analysisPolicy"] == 1:
        metadata = encode_metadata(plan["analysisMetadata"])
        out += words(len(metadata)) + metadata
    if plan["orchestrationPolicy"] != 0:
        out += text("live-quiet-orchestration-plan-v1") + words(plan["orchestrationPolicy"], len(plan["orchestration"]))
        for e in plan["orchestration"]:
            out += words(e["phrase"], e["section"], e["snare"], e["kick"]) + text(e["reason"])
    out += encode_evidence(plan["foundation"])
    if plan["orchestrationPolicy"] in (2, 3):
        out += words(plan["spaceAmount"])
    return out + encode_bar_plan(plan)


def rekey(plan):
    plan["request"]["performancePolicy"] = binding_key(plan)
    plan["structuralFingerprint"] = fingerprint_bytes(0, 1, song_plan_bytes(plan))


# ---- output ---------------------------------------------------------------------------------

SPACE_TABLE = [0, 400, 501, 600, 750, 1000]
GOLDEN_RESPONSE = dict(mask=7, space=750, rise=300, impact=900)


def cxx_bool(v):
    return "true" if v else "false"


def main():
    out = ["#pragma once", "", "// Generated by tests/performance/plan/golden/make_plan_key_goldens.py; do not edit.", "",
           "#include <cstdint>", "#include <vector>", "", "namespace plankeygoldens", "{"]

    bare = fixture_plan()
    out.append("// The fixture as built, before any control response: the planner's fingerprint and the keys.")
    out.append("inline constexpr uint64_t policyFingerprint = %s;" % hexu(performance_policy_fingerprint(0, SILENCE, 0)))
    out.append("inline constexpr uint64_t quietPolicyFingerprint = %s;" % hexu(
        performance_policy_fingerprint(0, SILENCE, 3)))
    rekey(bare)
    out.append("inline constexpr uint64_t bareBindingKey = %s;" % hexu(bare["request"]["performancePolicy"]))
    out.append("inline constexpr uint64_t bareSongPlanKey = %s;" % hexu(bare["structuralFingerprint"]))
    out.append("")

    plan = fixture_plan()
    apply_control_response(plan, GOLDEN_RESPONSE)
    out.append("// After the control response {7, 750, 300, 900}.")
    out += cxx_bytes("responsePolicyBytes", encode_policy(GOLDEN_RESPONSE))
    out += cxx_bytes("barPlanBytes", encode_bar_plan(plan))
    out += cxx_bytes("songPlanBytes", song_plan_bytes(plan))
    out.append("inline constexpr uint64_t bindingKey = %s;" % hexu(plan["request"]["performancePolicy"]))
    out.append("inline constexpr uint64_t songPlanKey = %s;" % hexu(plan["structuralFingerprint"]))
    out.append("")

    out += ["struct Decision", "{", "    int64_t start, end;", "    uint16_t threshold;", "    bool addBreak, releaseQuiet;",
            "};", "", "struct Hold", "{", "    int64_t start, end;", "};", "", "struct SpaceCase", "{",
            "    uint16_t space;", "    std::vector<Decision> decisions;", "    std::vector<Hold> holds;", "};", "",
            "// The fixture under SPACE alone (mask 1) at each amount."]
    out.append("inline const std::vector<SpaceCase> spaceCases = {")
    for S in SPACE_TABLE:
        p = fixture_plan()
        apply_control_response(p, dict(mask=1, space=S, rise=500, impact=500))
        out.append("    {%d," % S)
        out.append("     {")
        for d in p["barDecisions"]:
            out.append("         {%d, %d, %d, %s, %s}," % (d["window"][0], d["window"][1], d["threshold"],
                                                           cxx_bool(d["addBreak"]), cxx_bool(d["releaseQuiet"])))
        out.append("     },")
        out.append("     {" + ", ".join("{%d, %d}" % h for h in p["audibleGrooveHolds"]) + "}},")
    out.append("};")
    out.append("")
    out.append("// The cell intensities of the fixture, cell c starting at c x 8,000,000 - 1,000,000.")
    cells = [section_intensity(bare, c * CELL - PHASE, c * CELL - PHASE + CELL) for c in range(8)]
    out.append("inline constexpr uint16_t cellIntensities[] = {%s};" % ", ".join(str(v) for v in cells))
    out.append("} // namespace plankeygoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
