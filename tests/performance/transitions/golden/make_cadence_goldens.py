#!/usr/bin/env python3
"""Independent reference for the musical cadence planner: return pickups, carried section
fills and periodic fills, and the plan's quiet and active-groove lookups.

Written from the planner's rules alone, without the C++ code: the request and crash gates,
the standard plan with every RISE response off as the source of section fills, the ordinary
groove (kick, snare and the ordinary hi-hat pulse through the SPACE, quiet orchestration,
foundation, end, silence and span gates; optional hats never sit on a bar line, so they are
left out), the shared gate, one row per quiet span, section fill and even cadence step k
from the anchor minus gridPhase, the ranking returns, section fills, periodic fills, the
two-bar conflict and the eight-bar budget of the RISE level, and the plan fingerprint from
the transition encodings' reference. The song plans come from the whole-song planner's
reference over the track model of tests/performance/transitions/CadenceFixture.h, with
continuity-v3 evidence, quiet orchestration and the SPACE response applied as the
performance stage would, each re-keyed. Regenerate the header the cadence tests include
with:

    python3 tests/performance/transitions/golden/make_cadence_goldens.py > tests/performance/transitions/golden/CadenceGoldens.h
"""

import copy
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "plan", "golden"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_key_goldens import hexu  # noqa: E402
from make_plan_key_goldens import apply_control_response, f32, rekey  # noqa: E402
from make_quiet_goldens import orchestrate  # noqa: E402
from make_song_plan_goldens import both, build_song_plan, cxx_bool, cxx_text, option, phase, unaligned  # noqa: E402
from make_standard_transition_goldens import (PEAK_ONLY, Refused, by_id, claim_gate, complete_bar,  # noqa: E402
                                              emit_transition, fill, fixture_inputs, holding, holds, length,
                                              merged_span, on_section, overlaps, plan_standard, section_row,
                                              silence_touches, space_break, trunc_div)
from make_transition_goldens import options, rise_level, transition_plan, transition_policy  # noqa: E402

BAR = 4000000
BEAT = 1000000
M = 1000000
PERIODIC_BASE = 1 << 32
RETURN_BASE = 1 << 33
SECTION, PERIODIC, RETURN = 0, 1, 2
CLASS = {RETURN: 0, SECTION: 1, PERIODIC: 2}


# ---- the plan's lookups -------------------------------------------------------------------------

def decision_at(plan, t):
    return next((d for d in plan["barDecisions"] if holds(d["window"], t)), None)


def active_span(plan, t):
    """The run of backbeat windows around t (merged with the audible holds); None when t is in none."""
    f = plan["foundation"]
    if f["rhythm"] == 0:
        return (0, plan["musicalEnd"])
    if plan["audibleGrooveHolds"]:
        return merged_span(plan, t)
    ws = f["windows"]
    i = next((i for i, w in enumerate(ws) if w["bb"] and w["start"] <= t < w["end"]), None)
    if i is None:
        return None
    a, b = i, i
    while a > 0 and ws[a - 1]["bb"]:
        a -= 1
    while b + 1 < len(ws) and ws[b + 1]["bb"]:
        b += 1
    return (ws[a]["start"], min(ws[b]["end"], plan["musicalEnd"]))


def orchestration_at(plan, t):
    p = holding(plan["phrases"], t)
    if p is None:
        return None
    return next((e for e in plan["orchestration"] if e["phrase"] == p["id"]), None)


def quiet_at(plan, t):
    d = decision_at(plan, t)
    if d is not None and d["addBreak"]:
        return True
    if holding(plan["phrases"], t) is None:
        return True
    if plan["orchestration"]:
        e = orchestration_at(plan, t)
        if e is not None:
            released = d is not None and d["releaseQuiet"]
            return not (released or (e["snare"] == 0 and e["kick"] == 0))
    s = holding(plan["sections"], t)
    return s is None or s["type"] == "break" or s["intensity"] < f32(0.45)


def active_groove_span(plan, a, b):
    if a < 0 or b > plan["musicalEnd"] or a >= b:
        return False
    if space_break(plan, a, b) or any(overlaps(s, (a, b)) for s in plan["silence"]):
        return False
    f = plan["foundation"]
    if f["rhythm"] != 0:
        if active_span(plan, a) is None or active_span(plan, b - 1) is None:
            return False
        if any(not w["bb"] and overlaps((w["start"], w["end"]), (a, b)) for w in f["windows"]):
            return False
    if not plan["phrases"]:
        return False
    for p in plan["phrases"]:
        if overlaps(p["window"], (a, b)) and quiet_at(plan, max(a, p["window"][0])):
            return False
    return holding(plan["phrases"], a) is not None and holding(plan["phrases"], b - 1) is not None


# ---- the ordinary groove ---------------------------------------------------------------------------

KICKS = {0: (0, 8), 1: (0, 6, 8), 2: (0, 6, 10), 3: (0, 3, 8, 11)}  # sixteenths: beats 0, 2 / 0, 1.5, 2 / ...
SNARES = (4, 12)
KICK, SNARE, HAT = 0, 1, 2


def ticks(t):
    return (t * 960 + 500000) // 1000000


def ticks_ceil(t):
    return (t * 960 + 999999) // 1000000


def ticks_floor(t):
    return t * 960 // 1000000


def scheduled(plan, g, lane, t):
    """Whether the candidate survives every gate in the groove's order."""
    entry = orchestration_at(plan, t)
    d = decision_at(plan, t)
    if d is not None and d["addBreak"] and (lane == SNARE or (lane == KICK and g != 0)):
        return False
    if entry is not None and not (d is not None and d["releaseQuiet"]):
        if lane == SNARE and (entry["snare"] == 2 or (entry["snare"] == 1 and g != 12)):
            return False
        if lane == KICK and entry["kick"] == 1 and g != 0:
            return False
    span = active_span(plan, t) if lane != HAT else None
    if lane != HAT and span is None:
        return False
    if t < 0 or t >= plan["musicalEnd"] or any(holds(s, t) for s in plan["silence"]):
        return False
    section, phrase = holding(plan["sections"], t), holding(plan["phrases"], t)
    if section is None or phrase is None:
        raise Refused("active candidate has no planned section/phrase")
    start = max(section["window"][0], phrase["window"][0])
    end = min(section["window"][1], phrase["window"][1])
    for s in plan["silence"]:
        if s[1] <= t:
            start = max(start, s[1])
        if s[0] > t:
            end = min(end, s[0])
    if lane != HAT and plan["foundation"]["rhythm"] != 0:
        start, end = max(start, span[0]), min(end, span[1])
    tick = ticks(t)
    if tick < ticks_ceil(start) or tick >= ticks_floor(end):
        return False
    gate = min(end, t + 125000)
    if ticks(gate) > ticks_floor(end):
        gate = end - end % 3125
    return gate > t and ticks(gate) > tick


def groove(plan):
    events = []
    for bar in plan["bars"]:
        phrase = by_id(plan["phrases"], bar["detailPhrase"])
        if phrase is None:
            continue
        fallback = by_id(plan["sections"], phrase["section"])
        for g in range(16):
            t = bar["origin"] + g * 250000
            section = holding(plan["sections"], t) or fallback
            kicks = KICKS[by_id(plan["groups"], section["group"])["grooveId"]]
            step = 2 if section["denseHat"] else 4
            for lane, present in ((KICK, g in kicks), (SNARE, g in SNARES), (HAT, g % step == 0)):
                if present and scheduled(plan, g, lane, t):
                    events.append(dict(id=bar["id"] * 256 + lane * 32 + g + 1, lane=lane, t=t))
    return events


# ---- the landing check, the owner and the gate --------------------------------------------------

def check_landing(plan, events, L, ws, we):
    if (plan["gridPhase"] + L) % BAR != 0 or L % 3125 != 0:
        return "actual boundary is not a representable host-bar start; no retiming"
    approach, landing = complete_bar(plan, L - BAR), complete_bar(plan, L)
    if approach is None or landing is None or plan["musicalEnd"] < L + BAR:
        return "partial/missing approach or complete landing bar"
    phrases = plan["phrases"]
    if holding(phrases, ws) is None or holding(phrases, we - 1) is None or holding(phrases, L + BAR - 1) is None:
        return "uncovered fill/landing analysis tail"
    if silence_touches(plan, (ws, we), landing["coverage"]):
        return "explicit/confirmed silence in fill or landing; pickup forbidden"
    plays = lambda i: any(e["id"] == i and e["t"] == L for e in events)  # noqa: E731
    if not plays(landing["id"] * 256 + 1) or not plays(landing["id"] * 256 + 65):
        return "actual planned landing kick/hat absent; activity and onset remain unchanged"
    return ""


def cadence_owner(plan, L, kind, tid):
    ss, sp = holding(plan["sections"], L - 1), holding(plan["phrases"], L - 1)
    ts, tp = holding(plan["sections"], L), holding(plan["phrases"], L)
    bar = next((b for b in plan["bars"] if b["origin"] == L), None)
    if None in (ss, sp, ts, tp, bar):
        raise Refused("Cadence ownership missing")
    t = fill(tid, sp["id"], tp["id"], ss["id"], ts["id"], L - BEAT, 0, 3, bar, 0, "")
    t["kind"] = kind
    return t


def gate_reason(plan, o):
    if o["enabled"] == 0:
        return "fills disabled"
    _, exemption, reason = claim_gate(plan)
    if reason:
        return reason
    if exemption or all(s["confidence"] >= f32(0.65) for s in plan["sections"]):
        return ""
    return "global uncalibrated confidence below .65; local boundary unknown"


# ---- the planner ----------------------------------------------------------------------------------

def quiet_spans(plan):
    spans, run = [], False
    for p in plan["phrases"]:
        if not quiet_at(plan, p["window"][0]):
            run = False
        elif run:
            spans[-1][1] = p["window"][1]
        else:
            spans.append([p["window"][0], p["window"][1]])
            run = True
    return spans


def return_reason(plan, events, gate, level, u, v, w, p):
    continuity = plan["foundation"].get("continuity", [])
    drums = [e for e in events if e["lane"] != HAT]
    if gate:
        return gate
    if level == 0:
        return "RISE below active range; no added return pickup"
    if v - u < BAR or w == plan["musicalEnd"]:
        return "no substantial quiet span followed by an actual planned groove return"
    if not any(e["t"] < u for e in drums):
        return "initial entry has no previously established groove; guitar intro retained"
    if sum(1 for c in continuity if c["reduced"] and overlaps((c["start"], c["end"]), (u, v))) < 2:
        return "quiet label lacks measured rhythmic reduction; no invented return"
    refusal = check_landing(plan, events, w, p, w)
    if refusal:
        return refusal
    landing = [c for c in continuity if overlaps((c["start"], c["end"]), (w, w + BAR))]
    good = [c for c in landing if c["positive"] and c["allowed"] and not c["reduced"]]
    if not active_groove_span(plan, w, w + BAR) or len(landing) < 4 or 4 * len(good) < 3 * len(landing):
        return "planned return lacks a sustained positive, allowed landing bar"
    last = next((c for c in continuity if c["start"] <= p < c["end"]), None)
    cue = any(c["positive"] and w - 2 * BEAT <= c["start"] < w and c["band"] >= 3000 for c in continuity)
    if last is None or last["full"] < 100 or not cue:
        return "pickup lacks a recent modulated approach cue or last-beat level above prototype floor"
    return ""


def periodic_reason(plan, events, gate, level, listed, k, i, on_cadence, approach):
    if gate:
        return gate
    if level == 0:
        return "RISE below active range; periodic fills disabled"
    if not on_cadence and not approach and (not listed or (level == 1 and k % 4 != 0)):
        return "outside anchored four-bar cadence / no qualified two-bar approach"
    refusal = check_landing(plan, events, i, i - BEAT, i)
    if refusal:
        return refusal
    if not active_groove_span(plan, i - BAR, i) or not active_groove_span(plan, i, i + BAR):
        return "quiet/withheld/silent approach or landing; raw section length never resets cadence"
    return ""


def plan_cadence(plan, o, listed):
    """(result, opportunities or None)."""
    level = rise_level(o["rise"], o["riseAmount"])
    r = plan["request"]
    refusal = "MusicalCadenceV3 requires explicit straight4/4, sampler2, separated-v1, typed-v1"
    if r["numerator"] != 4 or r["denominator"] != 4 or r["feel"] != 0 or r["identityPolicy"] != 1:
        raise Refused(refusal)
    if r["configurationVersion"] not in (1, 2):
        raise Refused("Unsupported generation sampler configuration")
    if r["configurationVersion"] != 2 or r["analysisPolicy"] != 1:
        raise Refused(refusal)
    if o["crash"] >= 2 or (o["crash"] == 1 and o["enabled"] == 0):
        raise Refused("Invalid cadence crash/enable combination")

    result = plan_standard(plan, dict(o, rise=0, riseAmount=500, rr=0, rrAmount=500))
    section_fills = result["transitions"]
    anchor = -plan["gridPhase"]
    result.update(transitions=[], options=o, anchor=anchor, rise=[])
    if o["enabled"]:
        result["request"] = copy.deepcopy(plan["request"])
        result["request"].update(engineVersion=3, keyPolicy=4, transitionPolicy=transition_policy(
            r["analysisPolicy"], plan["foundation"]["rhythm"], o))
    decisions = [list(d) for d in result["decisions"]]
    events = groove(plan)
    gate = gate_reason(plan, o)
    rows, candidates = [], []

    for u, v in quiet_spans(plan):
        later = [e["t"] for e in events if e["lane"] != HAT and e["t"] >= v and not quiet_at(plan, e["t"])]
        w = min(later) if later else plan["musicalEnd"]
        p = w - BEAT
        reason = return_reason(plan, events, gate, level, u, v, w, p)
        if reason:
            rows.append([w, p, RETURN, 0, 0, reason])
        elif any(c["kind"] == RETURN and c["landing"] == w for c in candidates):
            rows.append([w, p, RETURN, 1, 0, "quiet fragments share the same actual return; one pickup candidate retained"])
        else:
            t = cadence_owner(plan, w, RETURN, RETURN_BASE + (w - anchor) // BAR)
            t["reason"] = ("cadence-v3 return: audible pickup + previous groove + positive actual next-bar return; "
                           "ordinary break activity not required; no crash")
            candidates.append(t)
            rows.append([w, p, RETURN, 1, 0, t["reason"]])

    for s in section_fills:
        declined = ""
        if s["sourceSection"] == s["targetSection"]:
            declined = "internal analysis phrase handled by anchored periodic cadence"
        else:
            a, b = holding(plan["sections"], s["landing"] - 1), holding(plan["sections"], s["landing"])
            if (a is not None and b is not None and a["type"] == b["type"] and a["denseHat"] == b["denseHat"]
                    and quiet_at(plan, s["landing"] - 1) == quiet_at(plan, s["landing"])):
                declined = ("same effective type/density/quiet role: fragmentation does not create a separate "
                            "section fill")
        if not declined:
            s["kind"] = SECTION
            candidates.append(s)
            rows.append([s["landing"], s["fillStart"], SECTION, 1, 0, s["reason"]])
            continue
        rows.append([s["landing"], s["fillStart"], SECTION, 0, 0, declined])
        for d in decisions:
            if d[0] == s["id"]:
                d[2], d[3] = 0, declined

    k = 2
    while anchor + k * BAR <= plan["musicalEnd"]:
        i = anchor + k * BAR
        approach = False
        if level >= 3:
            reach = 32 * M if level >= 4 else 16 * M
            approach = (any(s["type"] == "build" and length(s["window"]) >= 2 * BAR and s["window"][0] < i <= s["window"][1]
                            for s in plan["sections"])
                        or any(c["kind"] != PERIODIC and i <= c["landing"] <= i + reach for c in candidates))
        on_cadence = k % (8 if level == 1 else 4) == 0
        reason = periodic_reason(plan, events, gate, level, listed, k, i, on_cadence, approach)
        if reason:
            rows.append([i, i - BEAT, PERIODIC, 0, 0, reason])
        else:
            t = cadence_owner(plan, i, PERIODIC, PERIODIC_BASE + k)
            t["reason"] = ("cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash" if on_cadence else
                           "cadence-v3 periodic: qualified two-bar build/transition approach; short snare; no crash"
                           if approach else "fill-use-v1 additional qualified two-bar opportunity; short snare; no crash")
            candidates.append(t)
            rows.append([i, i - BEAT, PERIODIC, 1, 0, t["reason"]])
        k += 2

    opportunities = copy.deepcopy(candidates) if listed else None
    budget = 1 if level <= 1 else 2 if level == 2 else 4
    counts, kept = {}, []
    for c in sorted(candidates, key=lambda t: (CLASS[t["kind"]], t["landing"])):
        window = trunc_div(c["landing"] - anchor - BAR, 8 * BAR)
        refusal = None
        if any((t["fillStart"] < c["landing"] and c["fillStart"] < t["landing"]) or abs(t["landing"] - c["landing"]) < 2 * BAR
               for t in kept):
            refusal = "higher-priority return/section fill or two-bar spacing; merged by selecting one event"
        elif counts.get(window, 0) >= budget:
            refusal = "eight-bar total fill budget, higher-priority transitions included"
        row = next((x for x in rows if x[3] and x[0] == c["landing"] and x[2] == c["kind"]), None)
        if row is None:
            raise Refused("Cadence decision missing")
        if refusal:
            row[5] = refusal
            continue
        row[4] = 1
        counts[window] = counts.get(window, 0) + 1
        kept.append(c)
    for d in decisions:
        if d[2] and not any(t["kind"] == SECTION and t["id"] == d[0] for t in kept):
            d[2], d[3] = 0, "cadence-v3: return priority / unified spacing or budget"

    result["transitions"] = sorted(kept, key=lambda t: t["landing"])
    result["decisions"] = [tuple(d) for d in decisions]
    result["cadence"] = [tuple(x) for x in rows]
    return result, opportunities


# ---- the fixture (mirrored in CadenceFixture.h) -------------------------------------------------

END = 256 * M

SECTIONS = [  # type, first bar, end bar, intensity, confidence
    ("intro", 0, 8, 0.4, 0.8),      # quiet by its intensity: no groove before it
    ("verse", 8, 18, 0.55, 0.8),
    ("bridge", 18, 22, 0.46, 0.8),  # SPACE breaks its first two bars
    ("chorus", 22, 38, 0.8, 0.8),
    ("chorus", 38, 42, 0.8, 0.8),
    ("build", 42, 48, 0.65, 0.8),
    ("break", 48, 50, 0.2, 0.8),
    ("drop", 50, 64, 0.9, 0.8),
]


def cadence_inputs():
    inp = fixture_inputs()
    inp["request"].update(captureDuration=END, analysisDuration=END)
    inp["musicalEnd"] = END
    inp["sections"] = [section_row(*row) for row in SECTIONS]
    return inp


STEADY = dict(full=600, band=4000, positive=True, reduced=False, allowed=True)
REDUCED = dict(full=150, band=800, positive=False, reduced=True, allowed=False)
UNSURE = dict(full=600, band=4000, positive=True, reduced=False, allowed=False)


def continuity_windows(profile):
    """One window per beat, steady unless a range of the profile says otherwise."""
    out = []
    for start in range(0, END, BEAT):
        kind = next((k for a, b, k in profile if a <= start < b), STEADY)
        out.append(dict(start=start, end=start + BEAT, full=kind["full"], band=kind["band"], ratio=500, mod=100,
                        refFull=800, refBand=5000, positive=kind["positive"], reduced=kind["reduced"],
                        established=True, allowed=kind["allowed"], reason=""))
    return out


def evidence(plan, profile, withheld):
    """Continuity-v3 evidence: two-beat backbeat windows, withheld inside the given ranges."""
    windows = [dict(start=s, end=s + 2 * M, bb=not any(a <= s < b for a, b in withheld), ratio=500, rms=1000, low=2,
                    high=2) for s in range(0, END, 2 * M)]
    plan["foundation"] = dict(rhythm=3, end=0, fp=plan["request"]["audio"], frames=END // M * 24000, rate=48000,
                              lastActive=END // M * 24000, lastActiveQn=END, detectedEnd=END, terminal=False,
                              windows=windows, silences=[], basis=[], probes=[], decisions=[], cbasis=[],
                              continuity=continuity_windows(profile))
    rekey(plan)


BASE_PROFILE = [(72 * M, 86 * M, REDUCED), (192 * M, 200 * M, REDUCED), (200 * M, 202 * M, UNSURE)]
ONE_BAR_BREAK_PROFILE = [(72 * M, 86 * M, REDUCED), (192 * M, 194 * M, REDUCED)]
FRAGMENT_PROFILE = [(64 * M, 68 * M, REDUCED), (72 * M, 86 * M, REDUCED), (192 * M, 200 * M, REDUCED)]
SILENT_PICKUP_PROFILE = [(72 * M, 86 * M, REDUCED), (192 * M, 200 * M, REDUCED)]


def one_bar_break(inp):
    inp["sections"][6] = section_row("break", 48, 49, 0.2, 0.8)
    inp["sections"][7] = section_row("drop", 49, 64, 0.9, 0.8)


def fragmented_break(inp):
    """A one-bar break, one bar of verse whose foundation is withheld, and a four-bar break."""
    inp["sections"][1:3] = [section_row("verse", 8, 16, 0.55, 0.8), section_row("break", 16, 17, 0.2, 0.8),
                            section_row("verse", 17, 18, 0.55, 0.8), section_row("break", 18, 22, 0.2, 0.8)]


def thin_last_chorus_phrase(plan):
    """Orchestration that keeps every motif but the first chorus's last phrase."""
    last = [p for p in plan["phrases"] if p["section"] == 4][-1]
    plan["orchestrationPolicy"] = 2
    plan["orchestration"] = [dict(phrase=p["id"], section=p["section"], snare=2 if p is last else 0,
                                  kick=1 if p is last else 0, reason="thinned" if p is last else "kept")
                             for p in plan["phrases"]]
    rekey(plan)


def rise(amount, enabled=1, crash=1):
    return options(enabled=enabled, crash=crash, rise=3, rise_amount=amount)


V3 = rise(1000)


def case(name, o=V3, listed=False, track=None, profile=BASE_PROFILE, withheld=(), orchestration=None, space=380,
         change=None):
    return dict(name=name, options=o, listed=listed, track=track, profile=profile, withheld=list(withheld),
                orchestration=orchestration, space=space, change=change)


# Names and order must match CadenceFixture.h.
CASES = [
    case("base"),
    case("RISE level 0", rise(500)),
    case("RISE level 0 with opportunities", rise(500), listed=True),
    case("RISE level 1", rise(600)),
    case("RISE level 1 with opportunities", rise(600), listed=True),
    case("RISE level 3 with opportunities", listed=True),
    case("RISE level 2", rise(700)),
    case("RISE level 4", rise(1100)),
    case("grid phase 1,000,000", track=lambda inp: phase(inp, 1 * M)),
    case("a one-bar break returns after exactly 4,000,000", track=one_bar_break, profile=ONE_BAR_BREAK_PROFILE),
    case("a quiet phrase of 3,999,999 is not substantial", track=lambda inp: phase(inp, 3999999),
         change=thin_last_chorus_phrase),
    case("two quiet fragments share one return", track=fragmented_break, profile=FRAGMENT_PROFILE,
         withheld=[(68 * M, 72 * M)]),
    case("under quiet orchestration", profile=SILENT_PICKUP_PROFILE, orchestration=(3, 1000)),
    case("no continuity evidence", profile=None),
    case("fills disabled", rise(1000, enabled=0, crash=0)),
    case("capture-relative grid", track=both(unaligned, option(gridPolicy=1))),
    case("an unsure section", track=on_section(4, confidence=0.6)),
    case("an unsure section under the peak-only exemption", track=both(on_section(4, confidence=0.6), PEAK_ONLY)),
]


def build_case(c):
    inp = cadence_inputs()
    if c["track"] is not None:
        c["track"](inp)
    plan = build_song_plan(inp)
    if c["profile"] is not None:
        evidence(plan, c["profile"], c["withheld"])
    if c["orchestration"] is not None:
        orchestrate(plan, *c["orchestration"])
    if c["space"] != 500:
        apply_control_response(plan, dict(mask=1, space=c["space"], rise=500, impact=500))
    if c["change"] is not None:
        c["change"](plan)
    return plan


# ---- output -------------------------------------------------------------------------------------------

def flags(values):
    return '"' + "".join("1" if v else "0" for v in values) + '"'


def emit_case(name, result, opportunities):
    out = ["    {%s," % cxx_text(name), "     %s," % hexu(transition_plan(result)),
           "     %s," % hexu(result["request"]["transitionPolicy"]), "     %d," % result["anchor"], "     {"]
    out += [emit_transition(t) for t in result["transitions"]]
    out.append("     },")
    out.append("     {")
    for phrase, boundary, selected, reason in result["decisions"]:
        out.append("         {%d, %d, %s, %s}," % (phrase, boundary, cxx_bool(selected), cxx_text(reason)))
    out.append("     },")
    out.append("     {")
    for boundary, fill_start, kind, qualified, selected, reason in result["cadence"]:
        out.append("         {%d, %d, %d, %s, %s, %s}," % (boundary, fill_start, kind, cxx_bool(qualified),
                                                         cxx_bool(selected), cxx_text(reason)))
    out.append("     },")
    out.append("     %s," % cxx_bool(opportunities is not None))
    out.append("     {")
    out += [emit_transition(t) for t in (opportunities or [])]
    out.append("     }},")
    return out


def main():
    out = ["#pragma once", "",
           "// Generated by tests/performance/transitions/golden/make_cadence_goldens.py; do not edit.", "",
           "#include \"performance/transitions/TransitionPlan.h\"", "", "#include <cstdint>", "#include <vector>", "",
           "namespace cadencegoldens", "{", "using namespace quellmarks::live;", "",
           "/** One planner case: the plan's fingerprint, the transition policy its head carries (the",
           "    song plan's own when fills are disabled), the anchor, the fills, the section decisions,",
           "    the cadence rows and, when the case asks for them, the opportunities. */",
           "struct CadenceCase", "{", "    const char* name;", "    uint64_t fingerprint;",
           "    uint64_t transitionPolicy;", "    int64_t anchor;", "    std::vector<PlannedTransition> transitions;",
           "    std::vector<TransitionDecision> decisions;", "    std::vector<CadenceDecision> cadenceDecisions;",
           "    bool listed;", "    std::vector<PlannedTransition> opportunities;", "};", "",
           "inline const std::vector<CadenceCase> cadenceCases = {"]
    plans = {}
    for c in CASES:
        plan = build_case(c)
        plans[c["name"]] = plan
        result, opportunities = plan_cadence(plan, c["options"], c["listed"])
        out += emit_case(c["name"], result, opportunities)
    out.append("};")
    out.append("")
    out.append("/** Per beat of a case's plan, '1' where the groove is quiet; per bar, '1' where the")
    out.append("    ordinary groove plays throughout it. */")
    out.append("struct Lookups")
    out.append("{")
    out.append("    const char* name;")
    out.append("    const char* quietByBeat;")
    out.append("    const char* activeByBar;")
    out.append("};")
    out.append("")
    out.append("inline const std::vector<Lookups> lookups = {")
    for name in ("base", "under quiet orchestration", "two quiet fragments share one return"):
        plan = plans[name]
        quiet = [quiet_at(plan, t) for t in range(0, END, BEAT)]
        active = [active_groove_span(plan, t, t + BAR) for t in range(0, END, BAR)]
        out.append("    {%s," % cxx_text(name))
        out.append("     %s," % flags(quiet))
        out.append("     %s}," % flags(active))
    out.append("};")
    out.append("} // namespace cadencegoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
