#!/usr/bin/env python3
"""Independent reference for the FILLS amount use and the RISE response route of the
transition planning driver.

Written from the selection rules alone, without the C++ code: the baseline plan with FILLS
inactive (through the driver's routes: FILLS, RISE response, musical cadence), the fill-use
order (class, seeded priority from the motif identity key over the transition's owner,
landing, id), the prefix thresholds ceil((i + 1) x 500 / n), the opportunities of the
musical cadence with their spacing and their four-per-anchored-eight-bars budget, the
extra thresholds above 500, the re-sync of the other decision lists off neutral, the RISE
response route's derived options, its moved and prefixed rows, and the plan fingerprint
from the transition encodings' reference. The song plans are the cadence reference's
cases of tests/performance/transitions/CadenceFixture.h. Regenerate the header the
transition planning tests include with:

    python3 tests/performance/transitions/golden/make_fill_use_goldens.py > tests/performance/transitions/golden/FillUseGoldens.h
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
from make_song_plan_goldens import cxx_bool, cxx_text  # noqa: E402
from make_standard_transition_goldens import Refused, emit_transition, owners, trunc_div  # noqa: E402
from make_transition_goldens import fill_use_policy_bytes, options, transition_plan, transition_policy  # noqa: E402
from make_cadence_goldens import CASES, build_case, plan_cadence  # noqa: E402
import make_standard_transition_goldens as standard  # noqa: E402

BAR = 4000000
PERIODIC_BASE = 1 << 32
SECTION, PERIODIC, RETURN = 0, 1, 2
CLASS = {RETURN: 0, SECTION: 1, PERIODIC: 2}


def priority(plan, t):
    owner = transition_owner(owners(plan), t["sourceSection"], t["targetSection"], t["landing"])
    return seeded_choice(motif_keys(plan["request"])[0], "live-fill-use-priority-v1", owner, 1 << 32, 2)


def fill_use_order(plan, transitions):
    return sorted(transitions, key=lambda t: (CLASS[t["kind"]], priority(plan, t), t["landing"], t["id"]))


def conflicts(a, b):
    return (a["fillStart"] < b["landing"] and b["fillStart"] < a["landing"]) or abs(a["landing"] - b["landing"]) < 2 * BAR


def head(plan, o):
    r = copy.deepcopy(plan["request"])
    r.update(engineVersion=3, keyPolicy=4,
             transitionPolicy=transition_policy(r["analysisPolicy"], plan["foundation"]["rhythm"], o))
    return r


def plan_transitions(plan, o):
    fill_use_policy_bytes(o)
    transition_policy(plan["request"]["analysisPolicy"], plan["foundation"]["rhythm"], o)
    if o["fillUse"] == 1:
        return apply_fill_use(plan, o)
    if o["rr"] != 0:
        return rise_response(plan, o)
    if o["rise"] == 3:
        result, _ = plan_cadence(plan, o, False)
        result.setdefault("fillUse", [])
        result.setdefault("riseResponse", [])
        return result
    if plan["foundation"]["rhythm"] in (0, 1):
        return standard.plan_standard(plan, o)
    raise NotImplementedError("the return and continuity routes are not referenced here")


def apply_fill_use(plan, o):
    fill_use_policy_bytes(o)
    if o["fillUse"] != 1:
        raise Refused("FillUse builder requires explicit AmountV1 activation")
    r = plan["request"]
    if r["identityPolicy"] != 1 or r["configurationVersion"] != 2 or r["analysisPolicy"] != 1:
        raise Refused("FillUseV1 requires sampler2, separated-v1 and typed-v1")
    amount = o["fillAmount"]
    base_options = dict(o, fillUse=0, fillAmount=500)
    result = copy.deepcopy(plan_transitions(plan, base_options))
    if base_options["rise"] != 3:
        for t in result["transitions"]:
            if t["id"] >= PERIODIC_BASE:
                t["kind"] = PERIODIC
            elif len(t["reason"]) >= 10 and t["reason"].startswith("return-v2:"):
                t["kind"] = RETURN
    baseline = copy.deepcopy(result["transitions"])
    ranked = fill_use_order(plan, baseline)
    result["options"] = o
    result["transitions"] = []
    rows = list(result.get("fillUse", []))

    n = len(ranked)
    for i, t in enumerate(ranked):
        threshold = (i * 500 + n + 499) // n
        kept = amount >= threshold
        if kept:
            result["transitions"].append(t)
        rows.append((t["landing"], t["fillStart"], t["kind"], 1, 1, int(kept), threshold,
                     "beta006 fill retained; fixed return/section/periodic priority" if kept else
                     "FILLS OFF/reduced amount; ordinary groove rematerialized, fill-owned crash removed"))

    scratch, opportunities = plan_cadence(plan, dict(base_options, rise=3), True)
    for boundary, fill_start, kind, qualified, _, reason in scratch["cadence"]:
        if not qualified:
            rows.append((boundary, fill_start, kind, 0, 0, 0, 0, reason))

    anchor = -plan["gridPhase"]
    window = lambda t: trunc_div(t["landing"] - anchor - BAR, 8 * BAR)  # noqa: E731
    occupied = list(baseline)
    counts = {}
    for t in occupied:
        counts[window(t)] = counts.get(window(t), 0) + 1
    accepted = []
    for c in fill_use_order(plan, opportunities):
        if any(b["id"] == c["id"] and b["kind"] == c["kind"] and b["landing"] == c["landing"] for b in baseline):
            continue
        if any(conflicts(t, c) for t in occupied):
            rows.append((c["landing"], c["fillStart"], c["kind"], 0, 1, 0, 0,
                         "neutral/prefix selection preserved; overlap or two-bar minimum spacing"))
        elif counts.get(window(c), 0) >= 4:
            rows.append((c["landing"], c["fillStart"], c["kind"], 0, 1, 0, 0,
                         "maximum four total fills per anchored eight bars"))
        else:
            occupied.append(c)
            counts[window(c)] = counts.get(window(c), 0) + 1
            accepted.append(c)

    m = len(accepted)
    for j, c in enumerate(accepted):
        threshold = (j * 500 + m + 499) // m + 500
        selected = amount >= threshold
        rows.append((c["landing"], c["fillStart"], c["kind"], 0, 1, int(selected), threshold,
                     "additional qualified opportunity; neutral set retained; unchanged figure/gate/velocity"
                     if selected else "qualified extension awaits its fixed positive FILLS threshold"))
        if selected:
            result["transitions"].append(c)

    kept = result["transitions"]
    if amount != 500:
        suffix = "; FillUseV1 selection applies"
        decisions = []
        for phrase, boundary, _, reason in result["decisions"]:
            on = any(t["id"] == phrase and t["kind"] == SECTION for t in kept)
            decisions.append((phrase, boundary, int(on), reason if on else reason + suffix))
        result["decisions"] = decisions
        rises = []
        for boundary, section, phrase, _, reason in result["rise"]:
            on = any(t["landing"] == boundary and t["kind"] == PERIODIC for t in kept)
            rises.append((boundary, section, phrase, int(on), reason if on else reason + suffix))
        result["rise"] = rises
        cadence = [[b, f, k, q, 0, why] for b, f, k, q, _, why in result["cadence"]]
        if o["rise"] == 3:
            for t in kept:
                row = next((x for x in cadence if x[0] == t["landing"] and x[2] == t["kind"]), None)
                if row is None:
                    cadence.append([t["landing"], t["fillStart"], t["kind"], 1, 1, "FillUseV1 qualified selection"])
                else:
                    row[1], row[3], row[4], row[5] = t["fillStart"], 1, 1, "FillUseV1 qualified selection"
        result["cadence"] = [tuple(x) for x in cadence]

    result["transitions"] = sorted(kept, key=lambda t: t["landing"])
    result["fillUse"] = rows
    result["request"] = head(plan, o)
    return result


def rise_response(plan, o):
    if o["rr"] != 1 or o["rrAmount"] > 1000 or o["fillUse"] != 0 or o["rise"] != 3:
        raise Refused("Invalid RiseResponseV1 dispatch")
    derived = dict(o, riseAmount=1000, fillUse=1, fillAmount=o["rrAmount"], rr=0, rrAmount=500)
    result = apply_fill_use(plan, derived)
    result["riseResponse"] = [row[:7] + ("rise-response-v1 opportunity baseline: " + row[7],)
                              for row in result["fillUse"]]
    result["fillUse"] = []
    result["options"] = o
    result["request"] = head(plan, o) if o["enabled"] else copy.deepcopy(plan["request"])
    return result


def chain(fills=None, rr=None, rise_amount=1000):
    o = options(enabled=1, crash=1, rise=3, rise_amount=rise_amount)
    if fills is not None:
        o.update(fillUse=1, fillAmount=fills)
    if rr is not None:
        o.update(rr=1, rrAmount=rr)
    return o


def fills(amount, rise_policy=0, rise_amount=500):
    return options(enabled=1, crash=1, rise=rise_policy, rise_amount=rise_amount, fill_use=1, fill_amount=amount)


# (name, fixture case, options): a case of the standard fixture ("standard: ...") or of the
# cadence fixture. Names and order are the test's.
ROUTE_CASES = [
    ("standard FILLS 0", "standard: base", fills(0)),
    ("standard FILLS 300", "standard: base", fills(300)),
    ("standard FILLS 500", "standard: base", fills(500)),
    ("standard FILLS 1000", "standard: base", fills(1000)),
    ("standard FILLS 300 at RISE level 1", "standard: RISE level 1", fills(300, 1, 600)),
    ("standard FILLS 1000 at RISE level 3", "standard: RISE level 3", fills(1000, 1, 1000)),
    ("FILLS 0", "base", chain(fills=0)),
    ("FILLS 300", "base", chain(fills=300)),
    ("FILLS 500", "base", chain(fills=500)),
    ("FILLS 700", "base", chain(fills=700)),
    ("FILLS 1000", "base", chain(fills=1000)),
    ("FILLS 1000 at RISE level 1", "base", chain(fills=1000, rise_amount=600)),
    ("FILLS 800 at grid phase 1,000,000", "grid phase 1,000,000", chain(fills=800)),
    ("RISE response 0", "base", chain(rr=0)),
    ("RISE response 600", "base", chain(rr=600)),
    ("RISE response 1000", "base", chain(rr=1000)),
    ("FILLS 300 over RISE response 700", "base", chain(fills=300, rr=700)),
    ("FILLS 900 over RISE response 200", "base", chain(fills=900, rr=200)),
    ("FILLS 0 with fills disabled", "fills disabled", dict(chain(fills=0), enabled=0, crash=0)),
]


def emit_rows(rows):
    out = []
    for boundary, fill_start, kind, baseline, qualified, selected, threshold, reason in rows:
        out.append("         {%d, %d, %d, %s, %s, %s, %d, %s}," % (
            boundary, fill_start, kind, cxx_bool(baseline), cxx_bool(qualified), cxx_bool(selected), threshold,
            cxx_text(reason)))
    return out


def emit_options(o):
    return "     {%d, %d, %d, %d, %d, %d, %d, %d}," % (o["enabled"], o["crash"], o["rise"], o["riseAmount"], o["fillUse"],
                                                     o["fillAmount"], o["rr"], o["rrAmount"])


def emit_case(name, source, o, result):
    out = ["    {%s," % cxx_text(name), "     %s," % cxx_text(source), emit_options(o),
           "     %s," % hexu(transition_plan(result)),
           "     %s," % hexu(result["request"]["transitionPolicy"]), "     {"]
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
    out.append("     {")
    for boundary, section, phrase, selected, reason in result["rise"]:
        out.append("         {%d, %d, %d, %s, %s}," % (boundary, section, phrase, cxx_bool(selected), cxx_text(reason)))
    out.append("     },")
    out.append("     {")
    out += emit_rows(result["fillUse"])
    out.append("     },")
    out.append("     {")
    out += emit_rows(result["riseResponse"])
    out.append("     }},")
    return out


def main():
    out = ["#pragma once", "",
           "// Generated by tests/performance/transitions/golden/make_fill_use_goldens.py; do not edit.", "",
           "#include \"performance/transitions/TransitionPlan.h\"", "", "#include <cstdint>", "#include <vector>", "",
           "namespace fillusegoldens", "{", "using namespace quellmarks::live;", "",
           "/** One route case on a standard or cadence fixture plan: the options, the plan's fingerprint,",
           "    the transition policy its head carries, the fills, the section decisions, the cadence and",
           "    RISE rows and the FILLS and RISE response rows. */",
           "struct RouteCase", "{", "    const char* name;", "    const char* fixtureCase;", "    TransitionOptions options;",
           "    uint64_t fingerprint;",
           "    uint64_t transitionPolicy;", "    std::vector<PlannedTransition> transitions;",
           "    std::vector<TransitionDecision> decisions;", "    std::vector<CadenceDecision> cadenceDecisions;",
           "    std::vector<RiseDecision> riseDecisions;", "    std::vector<FillDecision> fillUseDecisions;", "    std::vector<FillDecision> riseResponseDecisions;",
           "};", "", "inline const std::vector<RouteCase> routeCases = {"]
    plans = {c["name"]: c for c in CASES}
    standard_plans = {name: (track, change) for name, track, change, _ in standard.CASES}
    for name, source, o in ROUTE_CASES:
        if source.startswith("standard: "):
            plan = standard.build_case(*standard_plans[source[len("standard: "):]])
        else:
            plan = build_case(plans[source])
        result = plan_transitions(plan, o)
        out += emit_case(name, source, o, result)
    out.append("};")
    out.append("} // namespace fillusegoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
