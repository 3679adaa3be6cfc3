#!/usr/bin/env python3
"""Independent reference for the standard transition planner and the RISE phrase fills.

Written from the planners' rules alone, without the C++ code: one decision per phrase
boundary, first match wins (the song-wide gates, song end, gaps, confidence, length, quiet
internal boundaries, the host grid, the approach and landing bars, planned silence, SPACE
breaks, the foundation, the onset lattice, the eight-bar spacing), a short fill where none
declines (family drawn with the seeded choice from the motif identity key over the
transition's owner, the crash only with all four conditions, single precision throughout);
then one RISE row per two-bar candidate from the first host bar line at or after time 0,
with the RISE level's cadence, spacing and eight-bar budget that counts the fills already
planned. The song plans come from the whole-song planner's reference over the fixture track
model of tests/performance/transitions/StandardFixture.h; the plan fingerprint from the
transition encodings' reference. Regenerate the header the planner tests include with:

    python3 tests/performance/transitions/golden/make_standard_transition_goldens.py > tests/performance/transitions/golden/StandardTransitionGoldens.h
"""

import copy
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "plan", "golden"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_key_goldens import hexu, motif_keys, seeded_choice  # noqa: E402
from make_owner_goldens import transition_owner  # noqa: E402
from make_plan_key_goldens import apply_control_response, f32, rekey  # noqa: E402
from make_song_plan_goldens import (base_inputs, both, build_song_plan, cxx_bool, cxx_text, option,  # noqa: E402
                                    merge, phase, set_metadata, unaligned)
from make_transition_goldens import options, rise_level, transition_plan, transition_policy  # noqa: E402

BAR = 4000000
BEAT = 1000000
M = 1000000
PERIODIC_BASE = 1 << 32


class Refused(Exception):
    pass


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1]


def holds(window, t):
    return window[0] <= t < window[1]


def length(window):
    return window[1] - window[0]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


# ---- the gates of the short fills -------------------------------------------------------------

def typed_quality(m):
    """(exemption, reason) of the typed quality gate."""
    if m["confidenceScope"] != 1 or m["calibrated"] != 0 or m["version"] != 1:
        return False, "typed quality: unknown confidence scope or quality cause; fills blocked"
    if m["quiet"] == 2:
        return False, "typed quality: quiet capture; fills blocked"
    if m["lowDynamicRange"] == 2:
        return False, "typed quality: low internal dynamics (including combined peak); fills blocked"
    if m["readIncomplete"] == 2:
        return False, "typed quality: incomplete audio read; fills blocked"
    if m["fallbackReason"] != 1:
        return False, "typed quality: fallback or unknown quality cause; fills blocked"
    if (m["quiet"] != 1 or m["lowDynamicRange"] != 1 or m["readIncomplete"] != 1 or m["nearFullScalePeak"] == 0
            or m["peakMono"] is None or m["medianRms"] is None or m["robustRange"] is None):
        return False, "typed quality: incomplete/unknown quality cause; fills blocked"
    peak = f32(m["peakMono"])
    near = m["nearFullScalePeak"] == 2
    if (peak < f32(0.01) or near != (peak >= f32(0.995))
            or max(f32(f32(0.08) * f32(m["medianRms"])), f32(0.0005)) > f32(m["robustRange"])
            or (m["sourceLowConfidence"] != 0) != near):
        return False, "typed quality: contradictory quality cause or low-confidence flag; fills blocked"
    return near, ""


def claim_gate(plan):
    """(kind, exemption, reason): kind None, "grid", "tempo" or "typed"."""
    if plan["gridSource"] == 2 or plan["structureFallback"]:
        return "grid", False, "unknown grid or fallback structure"
    if plan["request"]["analysisPolicy"] != 1:
        return None, False, ""
    if plan["request"]["tempoSource"] == 2 or plan["analysisMetadata"]["meterSource"] == 2:
        return "tempo", False, "fallback tempo or meter"
    exemption, reason = typed_quality(plan["analysisMetadata"])
    return ("typed" if reason else None), exemption, reason


# ---- the plan's lookups ---------------------------------------------------------------------------

def by_id(rows, i):
    return next((r for r in rows if r["id"] == i), None)


def holding(rows, t):
    return next((r for r in rows if holds(r["window"], t)), None)


def complete_bar(plan, origin):
    bar = next((b for b in plan["bars"] if b["origin"] == origin), None)
    return bar if bar is not None and not bar["partial"] else None


def silence_touches(plan, *ranges):
    return any(overlaps(s, r) for s in plan["silence"] for r in ranges)


def space_break(plan, a, b):
    return any(d["addBreak"] and overlaps(d["window"], (a, b)) for d in plan["barDecisions"])


def merged_span(plan, t):
    """With audible groove holds: the holds and the backbeat windows (cut at the end), merged
    where they meet or overlap; the merged range holding t, or None."""
    ranges = list(plan["audibleGrooveHolds"]) + [(w["start"], min(w["end"], plan["musicalEnd"]))
                                                  for w in plan["foundation"]["windows"] if w["bb"]]
    return next((r for r in merge(ranges) if r[0] <= t < r[1]), None)


def active_at(plan, t):
    if plan["audibleGrooveHolds"]:
        return merged_span(plan, t) is not None
    return any(w["bb"] and holds((w["start"], w["end"]), t) for w in plan["foundation"]["windows"])


def foundation_across(plan, fill_start, landing):
    if plan["foundation"]["rhythm"] == 0:
        return True
    span = (fill_start, landing[1])
    if any(not w["bb"] and overlaps((w["start"], w["end"]), span) for w in plan["foundation"]["windows"]):
        return False
    return active_at(plan, fill_start) and active_at(plan, landing[0])


def owners(plan):
    return {s["id"]: (s["group"], s["sourceIndex"], s["startBar"], s["type"]) for s in plan["sections"]}


def landing_on(bar):
    return dict(landing=bar["origin"], landingBar=bar["coverage"], kick=bar["id"] * 256 + 1,
                hat=bar["id"] * 256 + 65)


def fill(tid, source_phrase, target_phrase, source_section, target_section, fill_start, family, max_hits, bar,
         crash, reason):
    t = dict(id=tid, sourcePhrase=source_phrase, targetPhrase=target_phrase, sourceSection=source_section,
             targetSection=target_section, fillStart=fill_start, family=family, ownedInstruments=118,
             maxHits=max_hits, maxHands=1, retainKick=1, crash=crash, reason=reason, kind=0)
    t.update(landing_on(bar))
    return t


# ---- the standard walk --------------------------------------------------------------------------------

def song_gate(plan, o):
    """(exemption, reason) that every boundary shares."""
    if o["enabled"] == 0:
        return False, "fills disabled: exact milestone-3 foundation"
    if plan["gridSource"] == 2 or plan["structureFallback"]:
        return False, "unknown grid or fallback structure: no transition claim"
    if plan["request"]["analysisPolicy"] == 1:
        if plan["request"]["tempoSource"] == 2 or plan["analysisMetadata"]["meterSource"] == 2:
            return False, "fallback tempo or meter: no transition claim"
        return typed_quality(plan["analysisMetadata"])
    return False, ""


def examine(plan, o, exemption, last, i):
    """The reason the boundary after phrase i is declined, or the fill's parts."""
    phrases = plan["phrases"]
    p = phrases[i]
    d = p["window"][1]
    if i == len(phrases) - 1 or d >= plan["musicalEnd"]:
        return "song end has no next-bar landing; no terminal fill"
    nxt = phrases[i + 1]
    if nxt["window"][0] != d:
        return "unclassified/silent gap has no adjacent landing"
    src, tgt = by_id(plan["sections"], p["section"]), by_id(plan["sections"], nxt["section"])
    if src is None or tgt is None:
        raise Refused("phrase section missing")
    if not exemption and (src["confidence"] < f32(0.65) or tgt["confidence"] < f32(0.65)):
        return "heuristic section confidence below .65: no fill"
    if length(src["window"]) < 2 * BAR or length(tgt["window"]) < 2 * BAR or length(p["window"]) < 2 * BAR:
        return "short section/phrase: no fill"
    if src["id"] == tgt["id"] and not src["denseHat"]:
        return "quiet internal phrase boundary: preserve groove"
    if (plan["gridPhase"] + d) % BAR != 0:
        return "source boundary is not a host bar boundary; no feature realignment"
    approach, landing = complete_bar(plan, d - BAR), complete_bar(plan, d)
    if approach is None or landing is None or tgt["window"][1] < d + BAR:
        return "partial/missing source or landing bar: no fill"
    if silence_touches(plan, approach["coverage"], landing["coverage"]):
        return "planned silence intersects approach/landing bar: preserve silence"
    if space_break(plan, d - 2 * BEAT, d + BAR):
        return "SPACE break texture owns approach/landing; no competing fill"
    if not foundation_across(plan, d - 2 * BEAT, landing["coverage"]):
        return "foundation-v1: insufficient rhythmic foundation across fill/landing"
    if d % 3125 != 0:
        return "transition boundary outside common lattice: no onset repair"
    if last is not None and d - last < 32 * M:
        return "eight-bar transition spacing budget: preserve groove"
    return p, nxt, src, tgt, landing


def plan_standard(plan, o):
    if o["crash"] >= 2:
        raise Refused("unknown crash policy")
    if o["enabled"] == 0 and o["crash"] != 0:
        raise Refused("crash policy requires enabled transitions")
    rise_level(o["rise"], o["riseAmount"])

    request = copy.deepcopy(plan["request"])
    if o["enabled"]:
        request.update(engineVersion=3, keyPolicy=4, transitionPolicy=transition_policy(
            plan["request"]["analysisPolicy"], plan["foundation"]["rhythm"], o))
    result = dict(songPlan=plan, request=request, songPlanFingerprint=plan["structuralFingerprint"], options=o,
                  transitions=[], decisions=[], rise=[], anchor=0, cadence=[], fillUse=[], riseResponse=[])

    identity = motif_keys(plan["request"])[0]
    sampler = plan["request"]["configurationVersion"]
    exemption, gate = song_gate(plan, o)
    last = None
    for i, p in enumerate(plan["phrases"]):
        d = p["window"][1]
        found = gate or examine(plan, o, exemption, last, i)
        if isinstance(found, str):
            result["decisions"].append((p["id"], d, 0, found))
            continue
        p, nxt, src, tgt, landing = found
        intense = src["intensity"] >= f32(0.6) or tgt["intensity"] >= f32(0.6)
        family = 0
        if intense:
            owner = transition_owner(owners(plan), src["id"], tgt["id"], d)
            family = 1 + seeded_choice(identity, "live-short-fill-family-v1", owner, 2, sampler)
        rise = f32(tgt["intensity"] - src["intensity"])
        crash = o["crash"] == 1 and src["id"] != tgt["id"] and tgt["denseHat"] and rise >= f32(0.15)
        reason = ("qualified energetic phrase boundary; explicit snare/hat ownership, kick retained"
                  if src["id"] == tgt["id"] else
                  "qualified section boundary; explicit snare/hat ownership, kick retained")
        reason += "; rising-section crash replaces landing hat" if crash else "; next-bar kick and hat retained, no crash"
        if exemption:
            reason += "; peak-only exemption, raw global confidence unchanged; local boundary confidence unknown"
        result["transitions"].append(fill(p["id"], p["id"], nxt["id"], src["id"], tgt["id"],
                                          d - (2 * BEAT if intense else BEAT), family, 5 if intense else 3, landing,
                                          int(crash), reason))
        result["decisions"].append((p["id"], d, 1, reason))
        last = d

    plan_rise(result)
    result["transitions"].sort(key=lambda t: t["landing"])
    return result


# ---- the RISE phrase fills ------------------------------------------------------------------------

SCHEDULE = {1: (8, 1, 8), 2: (4, 2, 4), 3: (2, 4, 4), 4: (2, 4, 4), 5: (2, 4, 4)}  # S, N, cadence step


def sparse(s):
    return s["type"] == "break" or s["intensity"] < f32(0.45)


def change_within(plan, src, y, distance):
    f = src["window"][1]
    after = next((s for s in plan["sections"] if s["id"] != src["id"] and s["window"][0] == f), None)
    return after is not None and f - y <= distance


def covers(window, a, b):
    return window[0] <= a and window[1] >= b


def rise_reason(result, level, claim, reserved, counts, last, k, y, ss, ts, sp, tp, approach):
    plan, o = result["songPlan"], result["options"]
    spacing, budget, step = SCHEDULE.get(level, (0, 0, 0))
    _, exemption, claim_reason = claim
    if o["enabled"] == 0:
        return "RISE: fills disabled"
    if level == 0:
        return "RISE: neutral/below neutral; existing policy preserved"
    if claim_reason:
        return "RISE: " + claim_reason
    if y >= plan["musicalEnd"] or ts is None or tp is None:
        return "RISE: no next complete landing at song end/gap"
    if ss is None or sp is None:
        return "RISE: missing source section/phrase"
    if sparse(ss) or sparse(ts):
        return "RISE: quiet/break source or target; sparse policy retained"
    if not exemption and (ss["confidence"] < f32(0.65) or ts["confidence"] < f32(0.65)):
        return "RISE: global uncalibrated confidence below .65; boundary confidence unknown"
    if length(ss["window"]) < 2 * BAR or length(ts["window"]) < 2 * BAR:
        return "RISE: source/target section shorter than two bars"
    if k % step != 0 and not approach:
        return "RISE: outside current musical phrase cadence"
    approach_bar, landing = complete_bar(plan, y - BAR), complete_bar(plan, y)
    if (approach_bar is None or landing is None or not covers(sp["window"], y - BAR, y)
            or not covers(tp["window"], y, y + BAR) or ss["window"][0] > y - BAR or ts["window"][1] < y + BAR):
        return "RISE: partial/missing approach or landing ownership"
    if silence_touches(plan, approach_bar["coverage"], landing["coverage"]):
        return "RISE: planned silence intersects approach/landing"
    if not foundation_across(plan, y - BEAT, landing["coverage"]):
        return "RISE foundation-v1: insufficient rhythmic foundation across fill/landing"
    if y % 3125 != 0:
        return "RISE: boundary outside common lattice; no repair"
    if any(abs(t["landing"] - y) < 2 * BAR for t in reserved):
        return "RISE: existing transition priority/two-bar exclusion"
    if last is not None and y - last < spacing * BAR:
        return "RISE: additional-fill spacing budget"
    if counts.get(window_of(result, y), 0) >= budget:
        return "RISE: eight-bar total fill budget (reserved transitions included)"
    return None


def rise_origin(plan):
    return BAR - plan["gridPhase"] if plan["gridPhase"] != 0 else 0


def window_of(result, t):
    return trunc_div(t - rise_origin(result["songPlan"]) - BAR, 8 * BAR)


def plan_rise(result):
    plan, o = result["songPlan"], result["options"]
    level = rise_level(o["rise"], o["riseAmount"])
    if o["rise"] == 0:
        return
    if o["rise"] not in (1, 2):
        raise Refused("RISE phrase fills require phrase policy v1 or v2")
    r = plan["request"]
    if r["identityPolicy"] != 1 or r["configurationVersion"] == 1:
        raise Refused("RISE PhraseFillsV1 requires typed-v1, separated-v1 and sampler 2")
    if r["configurationVersion"] not in (1, 2):
        raise Refused("Unsupported generation sampler configuration")
    if r["analysisPolicy"] != 1:
        raise Refused("RISE PhraseFillsV1 requires typed-v1, separated-v1 and sampler 2")
    if result["rise"]:
        raise Refused("RISE already planned")

    v = rise_origin(plan)
    reserved = list(result["transitions"])
    counts = {}
    for t in reserved:
        counts[window_of(result, t["landing"])] = counts.get(window_of(result, t["landing"]), 0) + 1
    claim = claim_gate(plan)
    last = None
    if plan["musicalEnd"] >= v + 2 * BAR:
        k = 2
        while v + k * BAR <= plan["musicalEnd"]:
            y = v + k * BAR
            ss, ts = holding(plan["sections"], y - 1), holding(plan["sections"], y)
            sp, tp = holding(plan["phrases"], y - 1), holding(plan["phrases"], y)
            approach = False
            if level >= 3 and ss is not None:
                approach = (ss["type"] == "build" or change_within(plan, ss, y, 16 * M)
                            or (level >= 4 and change_within(plan, ss, y, 32 * M)) or level == 5)
            reason = rise_reason(result, level, claim, reserved, counts, last, k, y, ss, ts, sp, tp, approach)
            section_id = ss["id"] if ss is not None else 0
            phrase_id = sp["id"] if sp is not None else 0
            if reason is not None:
                result["rise"].append((y, section_id, phrase_id, 0, reason))
            else:
                reason = ("RISE phrase-v1: two-bar build/transition approach; short snare, existing landing, no crash"
                          if approach and k % 4 != 0 else
                          "RISE phrase-v1: musical phrase ending; short snare, existing landing, no crash")
                if claim[1]:
                    reason += "; existing typed peak-only exemption, global score unchanged"
                tid = PERIODIC_BASE + (plan["gridPhase"] + y) // BAR
                result["transitions"].append(fill(tid, phrase_id, tp["id"], section_id, ts["id"], y - BEAT, 0, 3,
                                                  complete_bar(plan, y), 0, reason))
                result["rise"].append((y, section_id, phrase_id, 1, reason))
                last = y
                counts[window_of(result, y)] = counts.get(window_of(result, y), 0) + 1
            k += 2
    result["transitions"].sort(key=lambda t: t["landing"])


# ---- the fixture (mirrored in StandardFixture.h) ----------------------------------------------

END = 192 * M


def fixture_inputs():
    """48 bars at 120 BPM on the host grid: a quiet eight-bar intro, a dense fifteen-bar verse
    (an eight-bar phrase, then four and three bars), a dense build, a denser drop, a one-bar
    break and an unsure outro."""
    inp = base_inputs()
    inp["request"].update(captureDuration=END, analysisDuration=END)
    inp["musicalEnd"] = END
    inp["sections"] = [section_row(*row) for row in SECTIONS]
    inp["hints"] = None
    set_metadata(inp, medianRms=0.1)
    return inp


SECTIONS = [  # type, first bar, end bar, intensity, confidence
    ("intro", 0, 8, 0.3, 0.8),
    ("verse", 8, 23, 0.7, 0.8),
    ("build", 23, 30, 0.6, 0.8),
    ("drop", 30, 39, 0.75, 0.8),
    ("break", 39, 40, 0.2, 0.8),
    ("outro", 40, 48, 0.5, 0.6),
]


def section_row(kind, start, end, intensity, confidence):
    return dict(type=kind, start=start, end=end, intensity=intensity, confidence=confidence)


def on_section(i, **changes):
    return lambda inp: inp["sections"][i].update(changes)


def metadata(**changes):
    return lambda inp: set_metadata(inp, **changes)


PEAK_ONLY = metadata(nearFullScalePeak=2, peakMono=0.998, sourceLowConfidence=1)


def two_bar_song(inp):
    inp["request"].update(captureDuration=8 * M, analysisDuration=8 * M)
    inp["musicalEnd"] = 8 * M
    inp["sections"] = [section_row("intro", 0, 2, 0.7, 0.8)]


# Plan changes after planning, each re-keyed as the plan's own stages would.

def space_breaks(plan):
    apply_control_response(plan, dict(mask=1, space=300, rise=500, impact=500))


def foundation_gap(plan):
    """Terminal foundation evidence whose two-beat window [62,000,000, 64,000,000) withholds the backbeat."""
    windows = [dict(start=s, end=s + 2 * M, bb=s != 62 * M, ratio=500, rms=1000, low=2, high=2)
               for s in range(0, END, 2 * M)]
    plan["foundation"] = dict(rhythm=1, end=0, fp=plan["request"]["audio"], frames=END // M * 24000, rate=48000,
                              lastActive=END // M * 24000, lastActiveQn=END, detectedEnd=END, terminal=False,
                              windows=windows, silences=[])
    rekey(plan)


STANDARD = options(enabled=1, crash=1)


def rise(policy, amount, enabled=1, crash=1):
    return options(enabled=enabled, crash=crash, rise=policy, rise_amount=amount)


# (name, change of the track model, change of the plan, options); names must match StandardTransitionsTest.cpp.
CASES = [
    ("base", None, None, STANDARD),
    ("no crash policy", None, None, options(enabled=1)),
    ("intro 0.45 into a verse at 0.6 rises by .15", both(on_section(0, intensity=0.45), on_section(1, intensity=0.6)),
     None, STANDARD),
    ("intro 0.6 into a verse at 0.75 rises by less than .15",
     both(on_section(0, intensity=0.6), on_section(1, intensity=0.75)), None, STANDARD),
    ("a verse at 0.55 has no dense hat", on_section(1, intensity=0.55), None, STANDARD),
    ("confidence exactly .65 passes", on_section(5, confidence=0.65), None, STANDARD),
    ("peak-only exemption", PEAK_ONLY, None, STANDARD),
    ("typed quality blocks", metadata(quiet=2), None, STANDARD),
    ("fallback meter", metadata(meterSource=2), None, STANDARD),
    ("untyped analysis", lambda inp: (inp["request"].update(analysisPolicy=0, analysisMetadataFingerprint=0)),
     None, STANDARD),
    ("capture-relative grid", both(unaligned, option(gridPolicy=1)), None, STANDARD),
    ("fills disabled", None, None, options()),
    ("fills disabled on a capture-relative grid", both(unaligned, option(gridPolicy=1)), None, options()),
    ("grid phase 1,000,000", lambda inp: phase(inp, 1 * M), None, STANDARD),
    ("grid phase 3,999,999 leaves the onset lattice", lambda inp: phase(inp, 3999999), None, STANDARD),
    ("planned silence in a landing bar", option(silences=[(66 * M, 67 * M)]), None, STANDARD),
    ("SPACE break textures", None, space_breaks, STANDARD),
    ("foundation withheld before a landing", None, foundation_gap, STANDARD),
    ("two-bar song", two_bar_song, None, STANDARD),
    ("RISE level 0", None, None, rise(1, 500)),
    ("RISE level 1", None, None, rise(1, 600)),
    ("RISE level 2", None, None, rise(1, 700)),
    ("RISE level 3", None, None, rise(1, 1000)),
    ("RISE level 4", None, None, rise(2, 1100)),
    ("RISE level 5", None, None, rise(2, 1500)),
    ("RISE level 1 at grid phase 1,000,000", lambda inp: phase(inp, 1 * M), None, rise(1, 600)),
    ("RISE level 3 at grid phase 1,000,000", lambda inp: phase(inp, 1 * M), None, rise(1, 1000)),
    ("RISE level 3 at grid phase 3,999,999", lambda inp: phase(inp, 3999999), None, rise(1, 1000)),
    ("RISE level 3 with the peak-only exemption", PEAK_ONLY, None, rise(1, 1000)),
    ("RISE level 3 blocked by typed quality", metadata(quiet=2), None, rise(2, 1000)),
    ("RISE level 3 on a capture-relative grid", both(unaligned, option(gridPolicy=1)), None, rise(1, 1000)),
    ("RISE level 3 with fills disabled", None, None, rise(1, 1000, enabled=0, crash=0)),
    ("RISE level 3 with planned silence", option(silences=[(103 * M, 105 * M)]), None, rise(1, 1000)),
    ("RISE level 3 over a foundation gap", None, foundation_gap, rise(1, 1000)),
    ("RISE level 5 on a two-bar song at grid phase 1,000,000",
     both(two_bar_song, lambda inp: phase(inp, 1 * M)), None, rise(2, 1500)),
]


def build_case(track_change, plan_change):
    inp = fixture_inputs()
    if track_change is not None:
        track_change(inp)
    plan = build_song_plan(inp)
    if plan_change is not None:
        plan_change(plan)
    return plan


# ---- output -------------------------------------------------------------------------------------------

def emit_transition(t):
    return "        {%s, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %s, {%d, %d}, %du, %du, %s, %s, %d}," % (
        hexu(t["id"]), t["sourcePhrase"], t["targetPhrase"], t["sourceSection"], t["targetSection"], t["fillStart"],
        t["landing"], t["family"], t["ownedInstruments"], t["maxHits"], t["maxHands"], cxx_bool(t["retainKick"]),
        t["landingBar"][0], t["landingBar"][1], t["kick"], t["hat"], cxx_bool(t["crash"]), cxx_text(t["reason"]),
        t["kind"])


def emit_case(name, result):
    out = ["    {%s," % cxx_text(name), "     %s," % hexu(transition_plan(result)),
           "     %s," % hexu(result["request"]["transitionPolicy"]), "     {"]
    out += [emit_transition(t) for t in result["transitions"]]
    out.append("     },")
    out.append("     {")
    for phrase, boundary, selected, reason in result["decisions"]:
        out.append("         {%d, %d, %s, %s}," % (phrase, boundary, cxx_bool(selected), cxx_text(reason)))
    out.append("     },")
    out.append("     {")
    for boundary, section_id, phrase_id, selected, reason in result["rise"]:
        out.append("         {%d, %d, %d, %s, %s}," % (boundary, section_id, phrase_id, cxx_bool(selected),
                                                     cxx_text(reason)))
    out.append("     }},")
    return out


def main():
    out = ["#pragma once", "",
           "// Generated by tests/performance/transitions/golden/make_standard_transition_goldens.py; do not edit.",
           "", "#include \"performance/transitions/TransitionPlan.h\"", "", "#include <cstdint>", "#include <vector>",
           "", "namespace standardgoldens", "{", "using namespace quellmarks::live;", "",
           "/** One planner case: the plan's fingerprint, the transition policy its head carries (the",
           "    song plan's own when fills are disabled), its fills, decisions and RISE rows. */",
           "struct StandardCase", "{", "    const char* name;", "    uint64_t fingerprint;",
           "    uint64_t transitionPolicy;", "    std::vector<PlannedTransition> transitions;",
           "    std::vector<TransitionDecision> decisions;", "    std::vector<RiseDecision> riseDecisions;", "};", "",
           "inline const std::vector<StandardCase> standardCases = {"]
    for name, track_change, plan_change, o in CASES:
        out += emit_case(name, plan_standard(build_case(track_change, plan_change), o))
    out.append("};")
    out.append("} // namespace standardgoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
