#!/usr/bin/env python3
"""Independent reference for the transition plan and policy encodings.

Written from the field lists of the encodings alone, without the C++ code: every integer,
flag and count one 8-byte little-endian word whatever its width, a text its 8-byte byte
count and its bytes, a list its count and its items, each block opened by its policy
identifier; the plan and the policy are fingerprinted with seed 0 and word 1. Regenerate
the header the transition plan tests include with:

    python3 tests/performance/transitions/golden/make_transition_goldens.py > tests/performance/transitions/golden/TransitionGoldens.h
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
from make_key_goldens import DEFAULTS, fingerprint_bytes, fnv, hexu, request_keys, text, words  # noqa: E402


def rise_level(policy, amount):
    ceiling = 1000 if policy <= 1 else 1500
    if policy > 3 or amount > ceiling or (policy == 0 and amount != 500):
        raise ValueError("Unknown RISE policy/amount; historical policy uses neutral 500")
    if policy == 0 or amount <= 500:
        return 0
    for top, level in ((666, 1), (833, 2), (1000, 3), (1250, 4)):
        if amount <= top:
            return level
    return 5


def options(enabled=0, crash=0, rise=0, rise_amount=500, fill_use=0, fill_amount=500, rr=0, rr_amount=500):
    return dict(enabled=enabled, crash=crash, rise=rise, riseAmount=rise_amount, fillUse=fill_use,
                fillAmount=fill_amount, rr=rr, rrAmount=rr_amount)


# ---- the blocks ---------------------------------------------------------------------

def rise_policy_bytes(o):
    level = rise_level(o["rise"], o["riseAmount"])
    if o["rise"] in (1, 2):
        return (text("live-rise-policy-v%d" % o["rise"]) + words(o["rise"], o["riseAmount"], level)
                + words(500, 666, 833, 450, 650, 4, 2, 8, 1, 2, 4))
    if o["rise"] == 3:
        return (text("live-rise-musical-cadence-v3") + words(3, o["riseAmount"], level)
                + words(4, 4, 2, 8, 4, 650, 750, 3000, 2, 100, 2))
    return b""


def fill_use_policy_bytes(o):
    if o["fillUse"] == 0:
        if o["fillAmount"] != 500:
            raise ValueError("Legacy FILLS amount must remain inert neutral")
        return b""
    if o["fillUse"] != 1 or o["fillAmount"] > 1000:
        raise ValueError("Unknown FILLS activation policy/amount")
    return text("live-fill-use-policy-v1") + words(1, o["fillAmount"], 500, 1000, 8, 4, 2, 1, 1)


def fill_rows(rows):
    out = words(len(rows))
    for boundary, fill_start, kind, baseline, qualified, selected, threshold, reason in rows:
        out += words(boundary, fill_start, kind, baseline, qualified, selected, threshold) + text(reason)
    return out


def cadence_plan_bytes(p):
    out = text("live-fill-cadence-plan-v3") + words(3, p["anchor"], 2, len(p["cadence"]))
    for boundary, fill_start, kind, qualified, selected, reason in p["cadence"]:
        out += words(boundary, fill_start, kind, qualified, selected) + text(reason)
    out += words(len(p["transitions"]))
    for t in p["transitions"]:
        out += words(t["id"], t["kind"])
    return out


def rise_plan_bytes(p):
    o = p["options"]
    level = rise_level(o["rise"], o["riseAmount"])
    if o["rise"] == 3:
        return cadence_plan_bytes(p)
    if o["rise"] not in (1, 2):
        return b""
    out = text("live-rise-plan-v%d" % o["rise"]) + words(o["rise"], level, len(p["rise"]))
    for boundary, section, phrase, selected, reason in p["rise"]:
        out += words(boundary, section, phrase, selected) + text(reason)
    return out


def fill_use_plan_bytes(p):
    o = p["options"]
    if o["fillUse"] == 0:
        return b""
    return text("live-fill-use-plan-v1") + words(1, o["fillAmount"]) + fill_rows(p["fillUse"])


def transition_policy(analysis_policy, rhythm_policy, o):
    out = text("live-transition-policy-v1")
    out += words(1, 1, 1, o["enabled"], o["crash"], 32000000, 8000000, 650, 125000, 118, 104, 100, 82, 82)
    if analysis_policy == 1:
        out += text("live-fill-eligibility-v2") + words(2, 1)
    out += rise_policy_bytes(o)
    if rhythm_policy == 2:
        out += text("live-return-fill-eligibility-v1") + words(1, 1000000, 3, 32000000, 8000000, 4, 210)
    if rhythm_policy == 3:
        out += text("live-continuity-fill-eligibility-v1") + words(1)
    out += fill_use_policy_bytes(o)
    if o["rr"] != 0:
        if o["rr"] != 1 or o["rrAmount"] > 1000 or o["rise"] != 3:
            raise ValueError("Unknown RISE response version/amount/route")
        out += text("live-rise-opportunity-response-v1") + words(1, o["rrAmount"], 500, 1000, 4, 2)
    elif o["rrAmount"] != 500:
        raise ValueError("Unbound RISE response amount")
    return fingerprint_bytes(0, 1, out)


def transition_plan(p):
    o = p["options"]
    out = text("live-transition-plan-v1")
    out += words(request_keys(p["request"])[0], p["songPlanFingerprint"], o["enabled"], o["crash"])
    out += words(len(p["transitions"]))
    for t in p["transitions"]:
        out += words(t["id"], t["sourcePhrase"], t["targetPhrase"], t["sourceSection"], t["targetSection"],
                     t["fillStart"], t["landing"], t["family"], t["ownedInstruments"], t["maxHits"], t["maxHands"],
                     t["retainKick"], t["landingBar"][0], t["landingBar"][1], t["kick"], t["hat"], t["crash"])
        out += text(t["reason"])
    out += words(len(p["decisions"]))
    for phrase, boundary, selected, reason in p["decisions"]:
        out += words(phrase, boundary, selected) + text(reason)
    out += rise_plan_bytes(p)
    out += fill_use_plan_bytes(p)
    if o["rr"] != 0:
        out += text("live-rise-response-plan-v1") + words(o["rr"], o["rrAmount"]) + fill_rows(p["riseResponse"])
    return fingerprint_bytes(0, 1, out)


# ---- the hand-built plans (mirrored in TransitionEncodingTest.cpp) ---------------------

REQUEST = dict(DEFAULTS, audio=0x00A0D10, baseSeed=0x5EED, keyPolicy=4, engineVersion=3, context=0xC0,
               performancePolicy=0x0303030303030303, transitionPolicy=0x0404040404040404, bpm=121000)


def transition(tid, source, target, fill_start, landing, family, max_hits, bar, landing_bar, crash, reason, kind):
    return dict(id=tid, sourcePhrase=source, targetPhrase=source + 1, sourceSection=target - 1, targetSection=target,
                fillStart=fill_start, landing=landing, family=family, ownedInstruments=118, maxHits=max_hits,
                maxHands=1, retainKick=1, landingBar=landing_bar, kick=bar * 256 + 1, hat=bar * 256 + 65,
                crash=crash, reason=reason, kind=kind)


TRANSITIONS = [
    transition(3, 3, 2, 14000000, 16000000, 1, 5, 5, (16000000, 20000000), 1,
               "qualified section boundary; explicit snare/hat ownership, kick retained", 0),
    transition((1 << 32) + 8, 6, 3, 31000000, 32000000, 0, 3, 9, (32000000, 35500000), 0,
               "cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash", 1),
]

DECISIONS = [
    (3, 16000000, 1, "qualified section boundary; explicit snare/hat ownership, kick retained"),
    (4, 24000000, 0, "Übergang: quiet internal phrase boundary: preserve groove"),
]

BASE = dict(request=REQUEST, songPlanFingerprint=0x1111222233334444, transitions=TRANSITIONS, decisions=DECISIONS,
            rise=[], anchor=0, cadence=[], fillUse=[], riseResponse=[])

PLANS = [
    ("legacy", dict(BASE, options=options(enabled=1, crash=1))),
    ("phraseFills", dict(BASE, options=options(enabled=1, rise=2, rise_amount=1300, fill_use=1, fill_amount=700),
                         rise=[(8000000, 2, 2, 0, "RISE: outside current musical phrase cadence"),
                               (24000000, 4, 5, 1, "RISE phrase-v1: musical phrase ending; short snare, existing landing, no crash")],
                         fillUse=[(16000000, 14000000, 0, 1, 1, 1, 250, "beta006 fill retained; fixed return/section/periodic priority"),
                                  (40000000, 39000000, 1, 0, 1, 0, 1000, "qualified extension awaits its fixed positive FILLS threshold")])),
    ("cadence", dict(BASE, options=options(enabled=1, rise=3, rise_amount=1000, rr=1, rr_amount=300),
                     anchor=-1000000,
                     cadence=[(7000000, 6000000, 1, 0, 0, "fills disabled"),
                              (32000000, 31000000, 1, 1, 1, "cadence-v3 periodic: anchored fourth-bar ending; short snare; no crash")],
                     riseResponse=[(32000000, 31000000, 1, 1, 1, 1, 500,
                                    "rise-response-v1 opportunity baseline: beta006 fill retained; fixed return/section/periodic priority")])),
]

POLICIES = [
    ("untypedNeutral", 0, 0, options()),
    ("typedReturnPhraseV1", 1, 2, options(enabled=1, crash=1, rise=1, rise_amount=600)),
    ("typedContinuityFills", 1, 3, options(enabled=1, rise=2, rise_amount=1500, fill_use=1, fill_amount=0)),
    ("terminalCadenceResponse", 0, 1, options(enabled=1, rise=3, rise_amount=834, fill_use=1, fill_amount=1000,
                                              rr=1, rr_amount=1000)),
]


def main():
    out = ["#pragma once", "", "// Generated by tests/performance/transitions/golden/make_transition_goldens.py; do not edit.",
           "", "#include <cstdint>", "", "namespace transitiongoldens", "{"]
    for name, p in PLANS:
        out.append("inline constexpr uint64_t %sPlan = %s;" % (name, hexu(transition_plan(p))))
        for block, data in (("RisePlan", rise_plan_bytes(p)), ("FillUsePlan", fill_use_plan_bytes(p))):
            out.append("inline constexpr uint64_t %s%sBytes = %s; // FNV-1a 64 of %d bytes" % (name, block, hexu(fnv(data)), len(data)))
            out.append("inline constexpr uint64_t %s%sSize = %d;" % (name, block, len(data)))
    for name, analysis_policy, rhythm_policy, o in POLICIES:
        out.append("inline constexpr uint64_t %sPolicy = %s;" % (name, hexu(transition_policy(analysis_policy, rhythm_policy, o))))
        for block, data in (("RisePolicy", rise_policy_bytes(o)), ("FillUsePolicy", fill_use_policy_bytes(o))):
            out.append("inline constexpr uint64_t %s%sBytes = %s; // FNV-1a 64 of %d bytes" % (name, block, hexu(fnv(data)), len(data)))
            out.append("inline constexpr uint64_t %s%sSize = %d;" % (name, block, len(data)))
    out += ["} // namespace transitiongoldens", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
