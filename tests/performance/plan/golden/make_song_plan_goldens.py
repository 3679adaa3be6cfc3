#!/usr/bin/env python3
"""Independent reference for the whole-song planner.

Written from the planner's rules alone, without the C++ code: canonical planned silence,
the tail beyond the analysis, the host-bar grid from the capture's first sample and last
bar start, planned sections from source bars, motif groups by repeated type or guarded
cluster hint, groove backbones drawn with the seeded choice from the motif identity key,
phrase slots of four or eight host bars, the host-grid bars with their detail owners, and
the plan's keys. Each case is one change to the fixture track model of
tests/performance/plan/PlannerFixture.h and gives either the whole plan or the refusal.
Regenerate the header the planner tests include with:

    python3 tests/performance/plan/golden/make_song_plan_goldens.py > tests/performance/plan/golden/SongPlanGoldens.h
"""

import copy
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_key_goldens import DEFAULTS, derive_seed, fingerprint_bytes, hexu, motif_keys, seeded_choice  # noqa: E402
from make_owner_goldens import section_owner  # noqa: E402
from make_plan_key_goldens import encode_metadata, f32, performance_policy_fingerprint, song_plan_bytes  # noqa: E402

BAR = 4000000
M = 1000000
INT64_MAX = (1 << 63) - 1


class Refused(Exception):
    pass


def require(condition, text):
    if not condition:
        raise Refused(text)


# ---- the fixture (mirrored in PlannerFixture.h) -------------------------------------------

METADATA = dict(confidenceScope=1, calibrated=0, localBoundaryConfidence=0, clusterSemantics=1,
                sourceLowConfidence=0, meterSource=0, version=1, quiet=1, nearFullScalePeak=1,
                lowDynamicRange=1, readIncomplete=1, fallbackReason=1, peakMono=0.5, medianRms=None,
                robustRange=0.25)


def metadata_fingerprint(m):
    return fingerprint_bytes(0, 1, encode_metadata(m))


def base_inputs():
    """32 bars at 120 BPM on the host grid (the capture starts on a bar line): an intro, a
    dense twelve-bar verse, a break, a dense seven-bar verse whose label needs trimming and a
    loud but unsure drop whose hint is labelled as the analysis labels it."""
    request = dict(DEFAULTS)
    request.update(audio=0x0123456789ABCE03, analysis=0x1122334455667788, captureDuration=128 * M,
                   analysisDuration=128 * M, startPpq=8 * M, known=1, positionSource=0, tempoSource=0,
                   confidence=800, controls=[250, 600, 500, 700, 500, 400], variant=3,
                   baseSeed=derive_seed(0x0123456789ABCE03), configurationVersion=2, keyPolicy=2,
                   context=0x00C0FFEE00C0FFEE, identityPolicy=1, analysisPolicy=1,
                   analysisMetadataFingerprint=metadata_fingerprint(METADATA))
    return dict(
        request=request, musicalEnd=128 * M, meterRenderable=True, gridMatchesHost=True, structureFallback=False,
        metadata=dict(METADATA),
        timing=dict(observationPolicy=3, firstSample=8 * M, lastBarStart=8 * M),
        sections=[dict(type="intro", start=0, end=4, intensity=0.3, confidence=0.8),
                  dict(type="verse", start=4, end=16, intensity=0.7, confidence=0.8),
                  dict(type="break", start=16, end=20, intensity=0.2, confidence=0.8),
                  dict(type=" Verse", start=20, end=27, intensity=0.7, confidence=0.8),
                  dict(type="drop", start=27, end=32, intensity=0.9, confidence=0.45)],
        hints=[("intro", 0, 4, 0), ("verse", 4, 16, 1), ("break", 16, 20, 2), (" Verse", 20, 27, 3),
               ("Chorus", 27, 32, -1)],
        options=dict(gridPolicy=0, silences=[]))


def set_metadata(inp, **changes):
    inp["metadata"].update(changes)
    inp["request"]["analysisMetadataFingerprint"] = metadata_fingerprint(inp["metadata"])


def phase(inp, p):
    inp["request"]["startPpq"] = 9 * M
    inp["timing"].update(firstSample=9 * M, lastBarStart=9 * M - p)


def unaligned(inp):
    inp["request"].update(known=0, positionSource=2, startPpq=0, confidence=0)
    inp["timing"].update(observationPolicy=0, firstSample=None, lastBarStart=None)


def clusters(inp, drop_intensity):
    """The break and the drop carry the same declared similarity hint; the drop is sure."""
    set_metadata(inp, clusterSemantics=2)
    inp["hints"][2] = ("break", 16, 20, 7)
    inp["hints"][4] = ("Chorus", 27, 32, 7)
    inp["sections"][4].update(intensity=drop_intensity, confidence=0.8)


def untyped(inp):
    inp["request"].update(analysisPolicy=0, analysisMetadataFingerprint=0)
    inp["metadata"] = dict(confidenceScope=0, calibrated=0, localBoundaryConfidence=0, clusterSemantics=0,
                           sourceLowConfidence=0, meterSource=2, version=0, quiet=0, nearFullScalePeak=0,
                           lowDynamicRange=0, readIncomplete=0, fallbackReason=0, peakMono=None, medianRms=None,
                           robustRange=None)


def fallback(inp):
    inp["structureFallback"] = True


def section(i, **changes):
    return lambda inp: inp["sections"][i].update(changes)


def request_field(**changes):
    return lambda inp: inp["request"].update(changes)


def option(**changes):
    return lambda inp: inp["options"].update(changes)


def both(*changes):
    def apply(inp):
        for change in changes:
            change(inp)
    return apply


def analysis_ends(duration):
    return request_field(analysisDuration=duration)


def end_before_last_section(inp):
    inp["musicalEnd"] = 100 * M


def clusters_untyped(inp):
    """The same hints as clusters () without typed metadata, where any cluster hint may relate."""
    untyped(inp)
    inp["hints"][2] = ("break", 16, 20, 7)
    inp["hints"][4] = ("Chorus", 27, 32, 7)
    inp["sections"][4].update(intensity=0.45, confidence=0.8)


# The cases of the planner table test, in its order; names must match PlannerFixture.h.
CASES = [
    ("base", lambda inp: None),
    ("style 1 plays the soul/funk templates", request_field(style=1)),
    ("twelve bars at 0.59 give three four-bar phrases", section(1, intensity=0.59)),
    ("grid phase 1,000,000", lambda inp: phase(inp, 1 * M)),
    ("grid phase 3,999,999", lambda inp: phase(inp, 3999999)),
    ("last bar start a whole bar back", lambda inp: phase(inp, 4 * M)),
    ("last bar start after the first sample", lambda inp: phase(inp, -1)),
    ("capture-relative fallback", both(unaligned, option(gridPolicy=1))),
    ("no phase without permission", unaligned),
    ("first sample not observed", lambda inp: inp["timing"].update(observationPolicy=0)),
    ("first sample moved", lambda inp: inp["timing"].update(firstSample=8 * M + 1)),
    ("touching silences join", option(silences=[(24 * M, 28 * M), (20 * M, 24 * M)])),
    ("empty silence", option(silences=[(0, 0)])),
    ("overlapping silences", option(silences=[(0, 5 * M), (4 * M, 6 * M)])),
    ("silence past the end", option(silences=[(120 * M, 130 * M)])),
    ("tail beyond the analysis", both(analysis_ends(100 * M), option(silences=[(96 * M, 100 * M)]))),
    ("end before the last section", end_before_last_section),
    ("equal clusters 0.3 apart", lambda inp: clusters(inp, 0.5)),
    ("equal clusters 0.25 apart", lambda inp: clusters(inp, 0.45)),
    ("untyped analysis reuses clusters", clusters_untyped),
    ("fallback structure", fallback),
    ("sampler 3 under legacy identity", lambda inp: (untyped(inp), inp["request"].update(identityPolicy=0,
                                                                                          configurationVersion=3))),
    ("key policy 3", request_field(keyPolicy=3)),
    ("performance policy already set", request_field(performancePolicy=1)),
    ("grid policy 2", option(gridPolicy=2)),
    ("meter not renderable", lambda inp: inp.update(meterRenderable=False)),
    ("metadata changed after binding", lambda inp: inp["metadata"].update(quiet=2)),
    ("end off the tick lattice", lambda inp: inp.update(musicalEnd=128 * M + 1)),
    ("section without bars", section(2, end=16)),
    ("intensity above 1", section(2, intensity=1.5)),
    ("confidence not a number", section(2, confidence=float("nan"))),
    ("sections overlap", section(2, start=15)),
    ("unclassified gap", section(2, start=17)),
    ("gap in planned silence", both(section(2, start=17), option(silences=[(64 * M, 68 * M)]))),
    ("unclassified tail", lambda inp: inp["sections"].pop()),
]


# ---- the planner ----------------------------------------------------------------------------

def host_bar_start(t, p):
    return (t + p) // BAR * BAR - p


def is_bar_line(t, p):
    return (t + p) % BAR == 0


def section_type(label):
    return label.strip(" \t\n\v\f\r").lower()


def normalize_label(label):
    tidy = label.strip().lower().replace("_", "-").replace(" ", "-")
    if tidy in ("pre-chorus", "prechorus"):
        return "build"
    if tidy == "chorus":
        return "drop"
    return tidy if tidy else "verse"


def score_ok(x):
    return math.isfinite(x) and 0.0 <= x <= 1.0


def request_check(r, end):
    """The event contract's request rules that the fixture can break."""
    return (r["numerator"] == 4 and r["denominator"] == 4 and r["feel"] == 0 and r["style"] <= 1
            and r["seedPolicy"] == 1 and r["baseSeed"] == derive_seed(r["audio"])
            and 1 <= end <= 279620265625 and end * 960 % 1000000 == 0)


def normalize_silence(ranges, end):
    out = []
    for a, b in sorted(ranges):
        require(0 <= a < b <= end, "invalid explicit silence range")
        if out:
            require(a >= out[-1][1], "overlapping explicit silence ranges")
        if out and a == out[-1][1]:
            out[-1] = (out[-1][0], b)
        else:
            out.append((a, b))
    return out


def merge(ranges):
    out = []
    for a, b in sorted(ranges):
        if out and a <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], b))
        else:
            out.append((a, b))
    return out


def covered(a, b, silence):
    return a >= b or any(s <= a and e >= b for s, e in silence)


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1]


def build_song_plan(inp):
    r = inp["request"]
    options = inp["options"]
    require(r["keyPolicy"] == 2 and r["performancePolicy"] == 0, "planner requires an adapter v2 request")
    require(options["gridPolicy"] in (0, 1), "unknown grid policy")
    require(inp["meterRenderable"] and r["numerator"] == 4 and r["denominator"] == 4 and r["feel"] == 0,
            "planner requires explicit straight 4/4")

    head = copy.deepcopy(r)
    end = inp["musicalEnd"]
    metadata = copy.deepcopy(inp["metadata"])
    if head["analysisPolicy"] == 1:
        require(metadata_fingerprint(metadata) == head["analysisMetadataFingerprint"],
                "Analysis metadata changed after binding")
    fallback_structure = inp["structureFallback"]
    require(request_check(head, end), "invalid adapter request/end for musical planning")

    notes = []
    silence = normalize_silence(options["silences"], end)
    if head["analysisDuration"] < end:
        silence = merge(silence + [(head["analysisDuration"], end)])
        notes.append("selected tail beyond analysis is explicitly planned silence")

    timing = inp["timing"]
    if head["known"] != 0 and timing["lastBarStart"] is not None:
        require(timing["observationPolicy"] in (3, 4) and timing["firstSample"] is not None
                and timing["firstSample"] == head["startPpq"],
                "known alignment requires matching first-sample capture observation")
        R, S = head["startPpq"], timing["lastBarStart"]
        require(S <= INT64_MAX - BAR and S <= R < S + BAR, "invalid last-bar alignment")
        grid_phase, grid_source = R - S, head["positionSource"]
    else:
        require(options["gridPolicy"] == 1,
                "host bar phase unknown; explicit capture-relative fallback permission required")
        grid_phase, grid_source = 0, 2
        notes.append("capture-relative grid fallback: phase 0 is a generation policy, not an observed host downbeat")

    if not inp["gridMatchesHost"]:
        notes.append("source analysis windows remain capture-relative/nominal; no host-aligned feature realignment")
    notes.append("structure, clusters and confidence are rule hints, not musical truth or calibrated probabilities")
    if head["analysisPolicy"] == 1:
        notes.append("same-type motif reuse is an explicit rule assumption, not measured similarity")
        notes.append({0: "source cluster semantics unknown: equality is not similarity evidence",
                      1: "source cluster is SegmentOrdinal: raw segment identity retained, equality is not "
                         "similarity evidence"}.get(
            metadata["clusterSemantics"],
            "source explicitly declares reusable similarity hints; guarded reuse remains provisional"))

    head.update(keyPolicy=3, engineVersion=2, performancePolicy=performance_policy_fingerprint(
        options["gridPolicy"], silence, 0))

    identity = motif_keys(head)[0]
    sampler = head["configurationVersion"]
    require(sampler in (1, 2), "Unsupported generation sampler configuration")
    offset = 2 if head["style"] != 0 else 0
    main_groove = seeded_choice(identity, "live-master-backbone-v1", 0, 2, sampler) + offset

    typed = head["analysisPolicy"] == 1
    cluster_reuse = head["analysisPolicy"] == 0 or metadata["clusterSemantics"] == 2
    hinted = inp["hints"] is not None and not fallback_structure
    rows, groups = [], []
    for i, src in enumerate(inp["sections"]):
        require(0 <= src["start"] < src["end"], "invalid source section indices")
        require(score_ok(src["intensity"]) and score_ok(src["confidence"]), "invalid section intensity/confidence")
        window = (min(end, src["start"] * BAR), min(src["end"] * BAR, end, head["analysisDuration"]))
        if window[0] >= window[1]:
            continue
        require(not rows or window[0] >= rows[-1]["window"][1], "source sections overlap")
        row = dict(id=i + 1, sourceIndex=i, startBar=src["start"], endBar=src["end"], type=section_type(src["type"]),
                   intensity=f32(src["intensity"]), confidence=f32(src["confidence"]), window=window, cluster=None)
        if hinted:
            for label, a, b, c in inp["hints"]:
                if a == row["startBar"] and b == row["endBar"] and section_type(normalize_label(label)) == row["type"]:
                    row["cluster"] = c if c >= 0 else None
                    break
        row["denseHat"] = row["intensity"] >= f32(0.6) and row["confidence"] >= 0.5 and not fallback_structure
        related = None
        for s in rows:
            if row["type"] and row["type"] == s["type"]:
                related = (s, "type")
                break
            if (cluster_reuse and row["cluster"] is not None and s["cluster"] is not None
                    and row["cluster"] == s["cluster"] and row["confidence"] >= 0.5 and s["confidence"] >= 0.5
                    and f32(abs(row["intensity"] - s["intensity"])) <= 0.25):
                related = (s, "cluster")
                break
        if related:
            s, rule = related
            row["group"] = s["group"]
            if rule == "type":
                row["reason"] = ("same-type reuse is an explicit rule assumption, not measured similarity" if typed
                                 else "provisional reuse from repeated section type")
            else:
                row["reason"] = ("declared reusable similarity hint with confidence/distance guards; not musical proof"
                                 if typed else "provisional reuse from cluster hint, heuristic confidence >= .50 and "
                                               "intensity distance <= .25")
        else:
            groups.append(dict(id=len(groups) + 1, grooveId=0, sections=[],
                               reason="new motif group: no supported prior relation"))
            row["group"] = groups[-1]["id"]
            row["reason"] = "new group; source hints do not establish prior relation"
        groups[row["group"] - 1]["sections"].append(row["id"])
        rows.append(row)

    owners = {s["id"]: (s["group"], s["sourceIndex"], s["startBar"], s["type"]) for s in rows}
    for g in groups:
        members = [s for s in rows if s["group"] == g["id"]]
        uncertain = fallback_structure or any(s["confidence"] < 0.5 for s in members)
        if g["id"] == 1 or uncertain:
            g["grooveId"] = main_groove
        else:
            owner = section_owner(owners, members[0]["id"])
            g["grooveId"] = seeded_choice(identity, "live-group-backbone-v1", owner, 2, sampler) + offset
        g["reason"] += ("; identity selects main backbone" if g["id"] == 1 else
                        "; uncertain group retains main backbone" if uncertain else
                        "; identity selects stable group backbone")

    cursor = 0
    for s in rows:
        if cursor < s["window"][0]:
            require(covered(cursor, s["window"][0], silence), "unclassified source gap requires explicit planned silence")
        cursor = s["window"][1]
    if cursor < end:
        require(covered(cursor, end, silence), "unclassified source tail requires explicit planned silence")

    phrases = []
    for s in rows:
        U, V = s["window"]
        while U < V:
            X = host_bar_start(U, grid_phase)
            slots = 8 if s["denseHat"] and V >= X + 32 * M else 4
            e = min(V, X + slots * BAR)
            phrases.append(dict(id=len(phrases) + 1, section=s["id"], group=s["group"], window=(U, e), targetBars=slots,
                                partialStart=U != X, partialEnd=not is_bar_line(e, grid_phase),
                                reason="eight host-bar slots fit in this confident energetic section" if slots == 8
                                else "four host-bar slots, shortened at actual section end; no padding"))
            U = e

    bars = []
    origin = -grid_phase
    while origin < end:
        coverage = (max(origin, 0), min(origin + BAR, end))
        partial = coverage != (origin, origin + BAR)
        detail, hat = 0, False
        p = next((p for p in phrases if overlaps(coverage, p["window"])), None)
        if p is not None:
            detail = p["id"]
            dense = next(s for s in rows if s["id"] == p["section"])["denseHat"]
            hat = (not partial and dense and origin >= p["window"][0] and p["window"][1] >= origin + BAR
                   and not any(overlaps(z, coverage) for z in silence))
        bars.append(dict(id=len(bars) + 1, detailPhrase=detail, origin=origin, coverage=coverage, partial=partial,
                         allowOptionalHat=hat))
        origin += BAR

    plan = dict(request=head, musicalEnd=end, gridPhase=grid_phase, gridSource=grid_source,
                gridPolicy=options["gridPolicy"], structureFallback=fallback_structure, mainGrooveId=main_groove,
                groups=groups, sections=rows, phrases=phrases, bars=bars, silence=silence, diagnostics=notes,
                analysisMetadata=metadata, orchestrationPolicy=0, orchestration=[], spaceAmount=1000,
                foundation=dict(rhythm=0, end=0), controlResponse=dict(mask=0, space=500, rise=500, impact=500),
                barDecisions=[], audibleGrooveHolds=[])
    plan["structuralFingerprint"] = fingerprint_bytes(0, 1, song_plan_bytes(plan))
    return plan


# ---- output -----------------------------------------------------------------------------------

def cxx_text(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cxx_bool(v):
    return "true" if v else "false"


def cxx_float(x):
    return "%.9gf" % x


def emit_plan(name, plan):
    out = ["    {%s," % cxx_text(name), "     nullptr,"]
    out.append("     %d, %d, %d, %s, %s," % (plan["gridPhase"], plan["gridSource"], plan["mainGrooveId"],
                                            hexu(plan["request"]["performancePolicy"]),
                                            hexu(plan["structuralFingerprint"])))
    out.append("     {")
    for g in plan["groups"]:
        out.append("         {%d, %d, {%s}, %s}," % (g["id"], g["grooveId"], ", ".join(str(s) for s in g["sections"]),
                                                    cxx_text(g["reason"])))
    out.append("     },")
    out.append("     {")
    for s in plan["sections"]:
        cluster = "std::nullopt" if s["cluster"] is None else str(s["cluster"])
        out.append("         {%d, %d, %d, %d, %d, %s, %s, %s, %s, {%d, %d}, %s, %s}," % (
            s["id"], s["group"], s["sourceIndex"], s["startBar"], s["endBar"], cxx_text(s["type"]), cluster,
            cxx_float(s["intensity"]), cxx_float(s["confidence"]), s["window"][0], s["window"][1],
            cxx_bool(s["denseHat"]), cxx_text(s["reason"])))
    out.append("     },")
    out.append("     {")
    for p in plan["phrases"]:
        out.append("         {%d, %d, %d, {%d, %d}, %d, %s, %s, %s}," % (
            p["id"], p["section"], p["group"], p["window"][0], p["window"][1], p["targetBars"],
            cxx_bool(p["partialStart"]), cxx_bool(p["partialEnd"]), cxx_text(p["reason"])))
    out.append("     },")
    out.append("     {")
    for b in plan["bars"]:
        out.append("         {%d, %d, %d, {%d, %d}, %s, %s}," % (
            b["id"], b["detailPhrase"], b["origin"], b["coverage"][0], b["coverage"][1], cxx_bool(b["partial"]),
            cxx_bool(b["allowOptionalHat"])))
    out.append("     },")
    out.append("     {" + ", ".join("{%d, %d}" % r for r in plan["silence"]) + "},")
    out.append("     {")
    for d in plan["diagnostics"]:
        out.append("         %s," % cxx_text(d))
    out.append("     }},")
    return out


def main():
    out = ["#pragma once", "",
           "// Generated by tests/performance/plan/golden/make_song_plan_goldens.py; do not edit.", "",
           "#include \"performance/plan/SongPlan.h\"", "",
           "#include <cstdint>", "#include <optional>", "#include <string>", "#include <vector>", "",
           "namespace songplangoldens", "{", "using namespace quellmarks::live;", "",
           "/** A planner case: its refusal, or else the plan's grid, backbone, keys and rows. */",
           "struct PlanCase", "{", "    const char* name;", "    const char* refusal;", "    int64_t gridPhase;",
           "    uint8_t gridSource;", "    uint32_t mainGrooveId;", "    uint64_t performancePolicy;",
           "    uint64_t structuralFingerprint;", "    std::vector<MotifGroup> groups;",
           "    std::vector<PlannedSection> sections;", "    std::vector<PlannedPhrase> phrases;",
           "    std::vector<PlannedBar> bars;", "    std::vector<TimeRange> silence;",
           "    std::vector<std::string> diagnostics;", "};", "",
           "inline const std::vector<PlanCase> planCases = {"]
    for name, change in CASES:
        inp = base_inputs()
        change(inp)
        try:
            plan = build_song_plan(inp)
        except Refused as refusal:
            out.append("    {%s, %s}," % (cxx_text(name), cxx_text(str(refusal))))
            continue
        out += emit_plan(name, plan)
    out.append("};")
    out.append("} // namespace songplangoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
