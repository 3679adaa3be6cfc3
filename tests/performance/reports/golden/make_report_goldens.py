#!/usr/bin/env python3
"""Independent reference documents of the JSON reports, one for each report's fixture.

Written from the reports' key tables alone, without the C++ code: the fixture records are
mirrored here (AnalysisReportFixture.h), every key, fingerprint and encoding the reports
print is computed by the reference functions of the other golden generators, and the
document is laid out key by key in the order of the tables. A float value is written as
the double nearest that float. A value the report only copies from the bound track model's
canonical bytes, which no generator here rebuilds, is a placeholder "<name>" that the test
fills from its own binding of the same analysis. Regenerate with:

    /usr/bin/python3 tests/performance/reports/golden/make_report_goldens.py

which rewrites the .json files beside this script.
"""

import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "plan", "golden"))
from make_key_goldens import analysis_trailer, derive_seed, fingerprint_bytes, fingerprint_pcm, motif_keys  # noqa: E402
from make_key_goldens import fnv, musical_trailer, request_keys, text, words  # noqa: E402
from make_foundation_goldens import encode as encode_evidence  # noqa: E402
from make_owner_goldens import group_owner, phrase_owner, transition_owner  # noqa: E402
from make_offline_goldens import context_fingerprint, settings_fingerprint  # noqa: E402
from make_plan_key_goldens import apply_control_response, encode_bar_plan, encode_metadata, f32  # noqa: E402
from make_plan_key_goldens import encode_policy, fixture_plan  # noqa: E402
from make_song_plan_goldens import base_inputs, build_song_plan, set_metadata  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "transitions", "golden"))
from make_fill_use_goldens import plan_transitions  # noqa: E402
from make_projection_goldens import projection  # noqa: E402
from make_transition_goldens import options as transition_options, transition_plan as transition_fingerprint  # noqa: E402


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def dec(v):
    return str(v)


def provenance_name(code):
    return {0: "unknown", 1: "provided", 2: "fixture", 3: "fallback",
            4: "host-block-first-stored-sample"}.get(code, "invalid")


def tri_state_name(code):
    return {2: "Yes", 1: "No"}.get(code, "Unknown")


# ---- the analysis fixture (AnalysisReportFixture.h over TrackModelFixture.h) --------

def tiny_bar(bar, kind, intensity, fullness, low_pulse):
    return dict(bar=bar, type=kind, intensity=intensity, fullness=fullness, activity=0.5, lowPulse=low_pulse,
                density=0.25, texture=0.0, confidence=(0.75, 0.5, 0.5, 0.25))


ANALYSIS = dict(
    input=dict(milliBpm=120000, tempoOrigin=4, meter=(4, 4), meterOrigin=4, firstSamplePpq=1000000,
               lastBarStartPpq=0, alignmentOrigin=4, provenance=bytes([0xA0, 0x0F, 0x00]),
               controls=[f32(0.85), 2.5, 5.0, 7.5, 10.0, 5.0], mapping=1, mask=1),
    pcm=dict(rate=1000, channels=2, bits=16, frames=6000),
    result=dict(durationSeconds=6.0, totalBars=3, usedFallbackStructure=False, lowConfidence=False,
                summary="3 bars, 2 sections", warning="",
                segments=[("Verse", 0, 2, 0.5, 0), ("Chorus", 2, 3, 1.0, 1)],
                barFeatures=[(0.25, 0.5, 0.0, 0.25, 0.0, 0.75, True)],
                qualityVersion=1, quiet=1, nearFullScalePeak=1, lowDynamicRange=2, readIncomplete=1,
                fallbackReason=1, peakMono=0.5, medianRms=None, robustRange=0.25, clusterSemantics=1),
    plan=dict(confidence=(0.75, 0.5, 0.5, 0.25), lowConfidence=False,
              sections=[("verse", 0, 2, 0.5, 0.5), ("drop", 2, 3, 1.0, 0.5)],
              bars=[tiny_bar(0, "verse", 0.5, 0.25, 0.0), tiny_bar(1, "verse", 0.5, 0.5, 0.5),
                    tiny_bar(2, "drop", 1.0, 0.75, 1.0)]),
    foundation={0: 0x8000000000000000, 1: 0xFEDCBA9876543210},
)


def map_analysis_controls(controls, mapping, mask):
    out = list(controls)
    if mapping == 1:
        out[0] = min(f32(2 * controls[0]), 10.0)
        out[1] = min(f32(2 * controls[1]), 10.0)
    if mask & 1:
        x = controls[0]
        if mapping == 0:
            out[0] = f32(10.0 - x)
        else:
            out[0] = 10.0 if x <= 5.0 else f32(20.0 - f32(2 * x))
    return out


def confidence_json(c):
    return dict(analysis=c[0], structure=c[1], timing=c[2], expectation=c[3])


def metadata_json(m):
    quality = dict(version=m["version"], quiet=tri_state_name(m["quiet"]),
                   nearFullScalePeak=tri_state_name(m["nearFullScalePeak"]),
                   lowDynamicRange=tri_state_name(m["lowDynamicRange"]),
                   readIncomplete=tri_state_name(m["readIncomplete"]), fallbackReason=m["fallbackReason"],
                   peakMono=m["peakMono"], medianRms=m["medianRms"], robustRange=m["robustRange"])
    blob = encode_metadata(m)
    return {
        "encodingVersion": 1,
        "fillEligibilityVersion": 2,
        "relationPolicyVersion": 1,
        "confidenceScope": "GlobalLegacy" if m["confidenceScope"] == 1 else "Unknown",
        "calibrated": m["calibrated"] != 0,
        "localBoundaryConfidence": "Unknown",
        "confidenceScopeAppliesTo": "legacy structure/section scores; bar audio-metric heuristics are separate",
        "clusterSemantics": {1: "SegmentOrdinal", 2: "ReusableSimilarityHint"}.get(m["clusterSemantics"], "Unknown"),
        "sourceLowConfidence": m["sourceLowConfidence"] != 0,
        "meterSource": m["meterSource"],
        "quality": quality,
        "canonicalHex": blob.hex(),
        "fingerprint": dec(fingerprint_bytes(0, 1, blob)),
    }


def bound_metadata(a):
    """The typed metadata of the bound track model: the analysis's quality block, the plan's
    low-confidence flag, confidence scope 1 and the metre's provenance."""
    i, r = a["input"], a["result"]
    # A metre the host reported is observed at the first stored sample when the alignment
    # is the host block's; the plan carries no metre of its own otherwise.
    first_sample = i["firstSamplePpq"] is not None and i["alignmentOrigin"] == 4
    meter_source = (0 if first_sample else 1) if i["meter"] is not None else 2
    return dict(confidenceScope=1, calibrated=0, localBoundaryConfidence=0, clusterSemantics=r["clusterSemantics"],
                sourceLowConfidence=1 if a["plan"]["lowConfidence"] else 0, meterSource=meter_source,
                version=r["qualityVersion"], quiet=r["quiet"], nearFullScalePeak=r["nearFullScalePeak"],
                lowDynamicRange=r["lowDynamicRange"], readIncomplete=r["readIncomplete"],
                fallbackReason=r["fallbackReason"], peakMono=r["peakMono"], medianRms=r["medianRms"],
                robustRange=r["robustRange"])


def analysis_document(a, policy):
    i, p, r, plan = a["input"], a["pcm"], a["result"], a["plan"]
    typed = policy != 0
    doc = {
        "schema": "live-offline-analysis-v2" if typed else "live-offline-analysis-v1",
        "sourceMaterial": "host-capture",
        "bindingVersion": 2 if typed else 1,
        "analysisVersion": 1,
        "analysisInvocations": 1,
    }
    if policy == 1:
        doc["analysisMetadata"] = metadata_json(bound_metadata(a))
    samples = [0] * (p["frames"] * p["channels"])
    doc.update({
        "foundation": dec(a["foundation"][policy]),
        "audioFingerprint": dec(fingerprint_pcm(p["rate"], p["channels"], samples)),
        "analysisFingerprint": "<analysisFingerprint>",
        "settingsFingerprint": dec(settings_fingerprint(i["controls"], i["mapping"], i["mask"])),
        "inputContextFingerprint": dec(context_fingerprint(
            i["tempoOrigin"], i["milliBpm"], i["meterOrigin"], i["meter"], i["alignmentOrigin"],
            i["firstSamplePpq"], i["lastBarStartPpq"], i["provenance"])),
        "sampleRate": p["rate"],
        "channels": p["channels"],
        "sourceBits": p["bits"],
        "frames": dec(p["frames"]),
        "canonicalSampleFormat": "signed interleaved PCM32 little endian",
        "analyzedChannels": min(p["channels"], 2),
        "durationSeconds": r["durationSeconds"],
        "totalBars": r["totalBars"],
        "usedFallbackStructure": r["usedFallbackStructure"],
        "lowConfidence": r["lowConfidence"],
        "summary": r["summary"],
        "warning": r["warning"],
        "confidence": confidence_json(plan["confidence"]),
        "confidenceCalibrated": False,
        "canonicalAnalysisHex": "<canonicalAnalysisHex>",
    })
    context = {
        "tempoOrigin": provenance_name(i["tempoOrigin"]),
        "meterOrigin": provenance_name(i["meterOrigin"]),
        "alignmentOrigin": provenance_name(i["alignmentOrigin"]),
        "milliBpm": i["milliBpm"],
        "effectiveMilliBpm": i["milliBpm"] if i["milliBpm"] is not None else 128000,
        "meter": "4/4" if i["meter"] is not None else None,
        "firstSamplePpq": i["firstSamplePpq"],
    }
    if i["provenance"]:
        context["betaCaptureProvenanceHex"] = i["provenance"].hex()
    context["lastBarStartPpq"] = i["lastBarStartPpq"]
    context["hostMeasurement"] = 4 in (i["tempoOrigin"], i["meterOrigin"], i["alignmentOrigin"])
    doc["inputContext"] = context
    doc["analysisControls"] = list(i["controls"])
    if i["mask"] != 0:
        doc["analysisResponseMask"] = i["mask"]
    if i["mapping"] != 0:
        doc["controlMapping"] = "centered-v1"
        doc["effectiveAnalysisControls"] = map_analysis_controls(i["controls"], i["mapping"], i["mask"])
    doc["segments"] = [dict(type=t, start=s, end=e, intensity=n, cluster=c) for t, s, e, n, c in r["segments"]]
    doc["sections"] = [dict(type=t, start=s, end=e, intensity=n, confidence=c) for t, s, e, n, c in plan["sections"]]
    doc["audioMetrics"] = [dict(fullness=f[0], activity=f[1], lowPulse=f[2], density=f[3], texture=f[4],
                                confidence=f[5], hasAudio=f[6]) for f in r["barFeatures"]]
    bars = []
    for x in plan["bars"]:
        # A bar with a feature row takes code 0 and the row's audio flag; one past the rows 1.
        row = x["bar"] < len(r["barFeatures"])
        bars.append({
            "bar": x["bar"], "type": x["type"], "intensity": x["intensity"], "fullness": x["fullness"],
            "activity": x["activity"], "lowPulse": x["lowPulse"], "density": x["density"], "texture": x["texture"],
            "confidence": confidence_json(x["confidence"]),
            "origin": 0 if row else 1,
            "hasAudio": r["barFeatures"][x["bar"]][6] if row else None,
        })
    doc["bars"] = bars
    return doc


# ---- the plan fixture (PlanReportFixture.h over the key tests' KeysFixture.h) -------------

RESPONSE = dict(mask=7, space=750, rise=300, impact=900)

GROOVE_DECISIONS = [
    dict(candidate=1 * 256 + 1, onset=-1000000, action=1, reason="foundation-v1: ordinary kick withheld"),
    dict(candidate=9 * 256 + 33, onset=31000000, action=2, reason="quiet orchestration: snare omitted"),
]


def report_song_plan():
    plan = fixture_plan()
    plan["request"]["baseSeed"] = derive_seed(plan["request"]["audio"])
    plan["diagnostics"] = ["planner note"]
    apply_control_response(plan, RESPONSE)
    return plan


def planned_song_plan(change=None):
    """The planner tests' plan (make_song_plan_goldens.base_inputs) with evidence under every
    rhythm policy, then the control response, which re-keys it. A change edits the inputs."""
    inp = base_inputs()
    if change is not None:
        change(inp)
    plan = build_song_plan(inp)
    windows = []
    for start in range(0, 128 * M, 2 * M):
        in_break = 64 * M <= start < 80 * M
        windows.append(dict(start=start, end=start + 2 * M, bb=not in_break, ratio=100 if in_break else 300,
                            rms=400 if in_break else 5000, low=0 if in_break else 2, high=3,
                            reason="off" if in_break else "on"))

    def window_of(start, full, established):
        return dict(start=start, end=start + M, full=full, band=full // 2, ratio=500, mod=100, refFull=1000,
                    refBand=500, positive=True, reduced=False, established=established, allowed=established,
                    reason="continuity: established" if established else "continuity: not established")

    plan["foundation"] = dict(
        rhythm=3, end=1, fp=plan["request"]["audio"], frames=3072000, rate=48000, lastActive=3000000,
        lastActiveQn=125 * M, detectedEnd=128 * M, terminal=False, windows=windows, silences=[], basis=[],
        probes=[dict(start=80 * M, end=82 * M, ratio=170, rms=3000, low=2, high=4, nearLow=True, nearHigh=False,
                     recentLow=True, recentHigh=False, percussive=True)],
        decisions=[dict(at=80 * M, section=4, phrase=5, prev=True, evidence=True, allowed=True,
                        reason="return-v2: evidence after break"),
                   dict(at=-1, section=3, phrase=4, prev=False, evidence=False, allowed=False,
                        reason="return-v2: no established foundation")],
        continuity=[window_of(66 * M, 900, True), window_of(67 * M, 900, True), window_of(70 * M, 900, False)],
        cbasis=[])
    apply_control_response(plan, RESPONSE)
    return plan


def window(w):
    return [w[0], w[1]]


def bar_decision_reason(d):
    if d["addBreak"]:
        return "SPACE negative: music-ranked sparse two-bar cell; hat and allowed bar-start kick retained"
    if d["releaseQuiet"]:
        return ("SPACE positive: quiet orchestration released; foundation hold requires prior groove and measured "
                "audible level")
    return "retain beta007 texture; effective threshold not crossed"


def request_json(r):
    out = {
        "audio": dec(r["audio"]), "analysis": dec(r["analysis"]), "analysisVersion": r["analysisVersion"],
        "context": dec(r["context"]), "performancePolicy": dec(r["performancePolicy"]), "baseSeed": dec(r["baseSeed"]),
        "seedPolicy": r["seedPolicy"], "engineVersion": r["engineVersion"],
        "configurationVersion": r["configurationVersion"], "profileVersion": r["profileVersion"],
        "keyPolicy": r["keyPolicy"], "variant": dec(r["variant"]),
    }
    if r["identityPolicy"] == 1:
        out["identityPolicy"] = 1
    if r["analysisPolicy"] == 1:
        out["analysisPolicy"] = 1
        out["analysisMetadataFingerprint"] = dec(r["analysisMetadataFingerprint"])
    out.update({
        "bpm": r["bpm"], "numerator": r["numerator"], "denominator": r["denominator"], "style": r["style"],
        "feel": r["feel"],
        "alignment": {"captureDuration": r["captureDuration"], "analysisDuration": r["analysisDuration"],
                      "startPpq": r["startPpq"], "known": r["known"] != 0, "positionSource": r["positionSource"],
                      "tempoSource": r["tempoSource"], "confidence": r["confidence"]},
        "controls": list(r["controls"]),
        "boundaries": list(r["boundaries"]),
    })
    return out


def song_plan_document(case, plan, groove_decisions):
    identity, variation = request_keys(plan["request"])
    doc = {
        "case": case, "structuralFingerprint": dec(plan["structuralFingerprint"]), "identity": dec(identity),
        "variation": dec(variation), "musicalEnd": plan["musicalEnd"], "gridPhase": plan["gridPhase"],
        "gridSource": plan["gridSource"], "mainGrooveId": plan["mainGrooveId"], "gridPolicy": plan["gridPolicy"],
        "structureFallback": plan["structureFallback"],
    }
    if plan["request"]["analysisPolicy"] == 1:
        doc["analysisMetadata"] = metadata_json(plan["analysisMetadata"])
    doc["request"] = request_json(plan["request"])
    doc["groups"] = [{"id": g["id"], "grooveId": g["grooveId"], "sections": list(g["sections"]), "reason": g["reason"]}
                     for g in plan["groups"]]
    doc["sections"] = [{
        "id": s["id"], "group": s["group"], "sourceIndex": s["sourceIndex"], "startBar": s["startBar"],
        "endBar": s["endBar"], "type": s["type"], "cluster": s["cluster"], "intensity": s["intensity"],
        "confidence": s["confidence"], "window": window(s["window"]), "denseHat": s["denseHat"], "reason": s["reason"],
    } for s in plan["sections"]]
    doc["phrases"] = [{
        "id": p["id"], "section": p["section"], "group": p["group"], "window": window(p["window"]),
        "targetBars": p["targetBars"], "partialStart": p["partialStart"], "partialEnd": p["partialEnd"],
        "reason": p["reason"],
    } for p in plan["phrases"]]
    doc["bars"] = [{
        "id": b["id"], "origin": b["origin"], "coverage": window(b["coverage"]), "partial": b["partial"],
        "detailPhrase": b["detailPhrase"], "allowOptionalHat": b["allowOptionalHat"],
    } for b in plan["bars"]]
    doc["silence"] = [window(w) for w in plan["silence"]]
    doc["diagnostics"] = list(plan["diagnostics"])
    doc["boundaryDecisions"] = [{"candidate": d["candidate"], "onset": d["onset"], "action": d["action"],
                                 "reason": d["reason"]} for d in groove_decisions]
    policy = plan["orchestrationPolicy"]
    if policy != 0:
        doc["orchestrationPolicy"] = {3: "quiet-evidence-v3", 2: "quiet-space-v2"}.get(policy, "quiet-v1")
        doc["orchestrationVersion"] = {3: 3, 2: 2}.get(policy, 1)
        doc["orchestration"] = [{"phrase": e["phrase"], "section": e["section"], "snare": e["snare"],
                                 "kick": e["kick"], "reason": e["reason"]} for e in plan["orchestration"]]
    r = plan["controlResponse"]
    if r["mask"] != 0:
        doc["controlResponse"] = {
            "version": 1, "mask": r["mask"], "space": r["space"], "rise": r["rise"], "impact": r["impact"],
            "policyHex": encode_policy(r).hex(),
            "planHex": encode_bar_plan(plan).hex(),
            "barDecisions": [{"window": window(d["window"]), "threshold": d["threshold"], "addBreak": d["addBreak"],
                              "releaseQuiet": d["releaseQuiet"], "reason": bar_decision_reason(d)}
                             for d in plan["barDecisions"]],
            "audibleGrooveHolds": [window(w) for w in plan["audibleGrooveHolds"]],
        }
    return doc


# ---- the transition fixture (PlanReportFixture.h) ----------------------------------------

M = 1000000
PERIODIC_ID = (1 << 32) + 24
PICKUP_ID = (1 << 33) + 20
FILL_BIT = 1 << 63
SIXTEENTH = 250000


def groove_event_id(bar, lane, slot):
    return bar * 256 + lane * 32 + slot + 1


def fill_note_event_id(transition, offset):
    return FILL_BIT + transition * 64 + offset // SIXTEENTH


def fill_crash_event_id(transition):
    return FILL_BIT + transition * 64 + 63


def transition(**fields):
    t = dict(family=0, ownedInstruments=118, maxHits=0, maxHands=1, retainKick=True, crash=False, reason="", kind=0)
    t.update(fields)
    return t


def report_transition_plan():
    song = planned_song_plan()
    request = dict(song["request"], engineVersion=3, keyPolicy=4, transitionPolicy=0x9E3779B97F4A7C15)
    section = transition(id=3, sourcePhrase=3, targetPhrase=4, sourceSection=2, targetSection=3, fillStart=62 * M,
                         landing=64 * M, family=2, maxHits=6, landingBar=(64 * M, 68 * M), kick=17 * 256 + 1,
                         hat=17 * 256 + 65, crash=True, reason="section change: verse to break", kind=0)
    periodic = dict(section, id=PERIODIC_ID, sourcePhrase=5, targetPhrase=6, sourceSection=4, targetSection=4,
                    fillStart=94 * M, landing=96 * M, family=0, maxHits=4, landingBar=(96 * M, 100 * M),
                    kick=25 * 256 + 1, hat=25 * 256 + 65, crash=False, reason="cadence: four-bar phrase end", kind=1)
    pickup = dict(periodic, id=PICKUP_ID, sourcePhrase=4, targetPhrase=5, sourceSection=3, targetSection=4,
                  fillStart=78 * M, landing=80 * M, family=1, landingBar=(80 * M, 84 * M), kick=21 * 256 + 1,
                  hat=21 * 256 + 65, reason="return pickup", kind=2)
    unknown = dict(periodic, id=(1 << 32) + 30, sourcePhrase=7, targetPhrase=7, sourceSection=5, targetSection=5,
                   fillStart=118 * M, landing=120 * M, landingBar=(120 * M, 124 * M), kick=31 * 256 + 1,
                   hat=31 * 256 + 65, kind=7)
    return dict(
        songPlan=song, request=request,
        options=dict(enabled=1, crashPolicy=1, risePolicy=3, riseAmount=1001, fillUseVersion=1, fillAmount=0,
                     riseResponseVersion=1, riseResponseAmount=700),
        structuralFingerprint=0xC2B2AE3D27D4EB4F,
        transitions=[section, pickup, periodic, unknown],
        decisions=[dict(phrase=2, boundary=48 * M, selected=False, reason="phrase boundary inside one section"),
                   dict(phrase=3, boundary=64 * M, selected=True, reason="section change: verse to break")],
        riseDecisions=[dict(boundary=104 * M, section=4, phrase=6, selected=False, reason="RISE: not a rising section")],
        cadenceAnchor=-1 * M,
        cadenceDecisions=[
            dict(boundary=96 * M, fillStart=94 * M, kind=1, qualified=True, selected=True, reason="cadence: selected"),
            dict(boundary=80 * M, fillStart=78 * M, kind=2, qualified=True, selected=False,
                 reason="return pickup: spacing")],
        fillUseDecisions=[
            dict(boundary=64 * M, fillStart=62 * M, kind=0, baseline=True, qualified=True, selected=False,
                 threshold=1, reason="FILLS off"),
            dict(boundary=96 * M, fillStart=94 * M, kind=1, baseline=False, qualified=False, selected=False,
                 threshold=65535, reason="not qualified")],
        riseResponseDecisions=[
            dict(boundary=96 * M, fillStart=94 * M, kind=1, baseline=False, qualified=True, selected=True,
                 threshold=640, reason="RISE 700")],
    )


def report_basis():
    """The fills' bookkeeping of the expressed run (reportExpression's basis)."""
    return dict(
        replacements=[dict(event=groove_event_id(16, 1, 12), transition=3, reason="fill owns the snare"),
                      dict(event=groove_event_id(16, 2, 14), transition=3, reason="fill owns the hi-hat")],
        references=[dict(event=fill_note_event_id(3, 0), transition=3, contribution=0),
                    dict(event=fill_crash_event_id(3), transition=3, contribution=1)])


# The plan report's run: the planned song with a measured median level (so the analysis may
# claim fills) through the transition planner's reference, with every response of a current
# instance: FILLS 700 over the RISE response 600 over the musical cadence at full RISE.

RUN_OPTIONS = transition_options(enabled=1, crash=1, rise=3, rise_amount=1000, fill_use=1, fill_amount=700, rr=1,
                                 rr_amount=600)


def fill_rows(rows):
    return [dict(boundary=b, fillStart=f, kind=k, baseline=bool(base), qualified=bool(q), selected=bool(sel),
                 threshold=t, reason=why) for b, f, k, base, q, sel, t, why in rows]


def run_transition_plan():
    """(the report's transition plan record, its musical plan projection bytes)."""
    song = planned_song_plan(lambda inp: set_metadata(inp, medianRms=f32(0.1)))
    result = plan_transitions(song, RUN_OPTIONS)
    o = result["options"]
    plan = dict(
        songPlan=song, request=result["request"],
        options=dict(enabled=o["enabled"], crashPolicy=o["crash"], risePolicy=o["rise"], riseAmount=o["riseAmount"],
                     fillUseVersion=o["fillUse"], fillAmount=o["fillAmount"], riseResponseVersion=o["rr"],
                     riseResponseAmount=o["rrAmount"]),
        structuralFingerprint=transition_fingerprint(result),
        transitions=[dict(t, retainKick=bool(t["retainKick"]), crash=bool(t["crash"])) for t in result["transitions"]],
        decisions=[dict(phrase=p, boundary=b, selected=bool(sel), reason=why) for p, b, sel, why in result["decisions"]],
        riseDecisions=[dict(boundary=b, section=sec, phrase=p, selected=bool(sel), reason=why)
                       for b, sec, p, sel, why in result["rise"]],
        cadenceAnchor=result["anchor"],
        cadenceDecisions=[dict(boundary=b, fillStart=f, kind=k, qualified=bool(q), selected=bool(sel), reason=why)
                          for b, f, k, q, sel, why in result["cadence"]],
        fillUseDecisions=fill_rows(result["fillUse"]),
        riseResponseDecisions=fill_rows(result["riseResponse"]))
    e = song["foundation"]
    projected = dict(
        result, request=song["request"], musicalEnd=song["musicalEnd"], gridPhase=song["gridPhase"],
        gridSource=song["gridSource"], gridPolicy=song["gridPolicy"], structureFallback=song["structureFallback"],
        mainGrooveId=song["mainGrooveId"], silence=[tuple(r) for r in song["silence"]],
        groups={g["id"]: (g["grooveId"], list(g["sections"])) for g in song["groups"]},
        sections={x["id"]: x for x in song["sections"]}, phrases={x["id"]: x for x in song["phrases"]},
        bars=[(b["id"], b["detailPhrase"], b["origin"], b["coverage"], b["partial"], b["allowOptionalHat"])
              for b in song["bars"]],
        orchestrationPolicy=song["orchestrationPolicy"],
        orchestration=[(x["phrase"], x["section"], x["snare"], x["kick"]) for x in song["orchestration"]],
        evidence=dict(rhythmPolicy=e["rhythm"], endPolicy=e["end"],
                      windows=[(w["start"], w["end"], w["bb"]) for w in e["windows"]]))
    return plan, projection(projected)


# The RISE level and the FILLS and RISE encodings, from their byte layouts.

def rise_level(policy, amount):
    if policy == 0 or amount <= 500:
        return 0
    for top, level in ((666, 1), (833, 2), (1000, 3), (1250, 4), (1500, 5)):
        if amount <= top:
            return level
    raise ValueError("RISE amount out of range")


def encode_rise_policy(o):
    p, a = o["risePolicy"], o["riseAmount"]
    level = rise_level(p, a)
    if p == 0:
        return b""
    if p == 3:
        return text("live-rise-musical-cadence-v3") + words(3, a, level, 4, 4, 2, 8, 4, 650, 750, 3000, 2, 100, 2)
    return text("live-rise-policy-v%d" % p) + words(p, a, level, 500, 666, 833, 450, 650, 4, 2, 8, 1, 2, 4)


def encode_cadence_plan(plan):
    out = text("live-fill-cadence-plan-v3") + words(3, plan["cadenceAnchor"], 2, len(plan["cadenceDecisions"]))
    for d in plan["cadenceDecisions"]:
        out += words(d["boundary"], d["fillStart"], d["kind"], d["qualified"], d["selected"]) + text(d["reason"])
    out += words(len(plan["transitions"]))
    for t in plan["transitions"]:
        out += words(t["id"], t["kind"])
    return out


def encode_rise_plan(plan):
    p = plan["options"]["risePolicy"]
    level = rise_level(p, plan["options"]["riseAmount"])
    if p == 0:
        return b""
    if p == 3:
        return encode_cadence_plan(plan)
    out = text("live-rise-plan-v%d" % p) + words(p, level, len(plan["riseDecisions"]))
    for d in plan["riseDecisions"]:
        out += words(d["boundary"], d["section"], d["phrase"], d["selected"]) + text(d["reason"])
    return out


def encode_fill_use_policy(o):
    if o["fillUseVersion"] == 0:
        assert o["fillAmount"] == 500
        return b""
    assert o["fillUseVersion"] == 1 and o["fillAmount"] <= 1000
    return text("live-fill-use-policy-v1") + words(1, o["fillAmount"], 500, 1000, 8, 4, 2, 1, 1)


def encode_fill_use_plan(plan):
    o = plan["options"]
    if o["fillUseVersion"] == 0:
        return b""
    out = text("live-fill-use-plan-v1") + words(1, o["fillAmount"], len(plan["fillUseDecisions"]))
    for d in plan["fillUseDecisions"]:
        out += words(d["boundary"], d["fillStart"], d["kind"], d["baseline"], d["qualified"], d["selected"],
                     d["threshold"]) + text(d["reason"])
    return out


def kind_name(kind):
    return {0: "transition", 2: "return"}.get(kind, "periodic")


def fill_decision_json(d):
    return {"boundary": d["boundary"], "fillStart": d["fillStart"], "kind": kind_name(d["kind"]),
            "baseline": d["baseline"], "qualified": d["qualified"], "selected": d["selected"],
            "threshold": d["threshold"], "reason": d["reason"]}


def transition_basis_document(case, plan, basis):
    o = plan["options"]
    identity, variation = request_keys(plan["request"])
    doc = {"case": case}
    if o["fillUseVersion"] == 1:
        doc["fillUse"] = {
            "policy": "fill-use-v1", "version": 1, "amount": o["fillAmount"], "off": o["fillAmount"] == 0,
            "policyHex": encode_fill_use_policy(o).hex(), "planHex": encode_fill_use_plan(plan).hex(),
            "maximumPerEightBars": 4, "minimumSpacingBars": 2,
            "decisions": [fill_decision_json(d) for d in plan["fillUseDecisions"]],
        }
    if o["risePolicy"] == 3:
        doc["cadence"] = {
            "policy": "musical-cadence-v3", "anchor": plan["cadenceAnchor"],
            "anchorReason": ("unknown host alignment; capture-relative fallback, fills refused"
                             if plan["songPlan"]["gridSource"] == 2 else
                             "known bar containing first stored sample; four-bar phase never reset by analysis "
                             "sections"),
            "decisions": [{"boundary": d["boundary"], "fillStart": d["fillStart"], "kind": kind_name(d["kind"]),
                           "qualified": d["qualified"], "selected": d["selected"], "reason": d["reason"]}
                          for d in plan["cadenceDecisions"]],
        }
    if o["riseResponseVersion"] != 0:
        doc["riseResponse"] = {"version": o["riseResponseVersion"], "amount": o["riseResponseAmount"],
                               "decisions": [fill_decision_json(d) for d in plan["riseResponseDecisions"]]}
    # The song plan block over a freshly materialised groove: only the groove's decision log,
    # which no generator here rebuilds, is left to the test.
    foundation = song_plan_document(case, plan["songPlan"], [])
    foundation["boundaryDecisions"] = "<boundaryDecisions>"
    doc["foundation"] = foundation
    doc.update({
        "identity": dec(identity), "variation": dec(variation),
        "structuralFingerprint": dec(plan["structuralFingerprint"]),
        "policy": dec(plan["request"]["transitionPolicy"]), "keyPolicy": plan["request"]["keyPolicy"],
        "engineVersion": plan["request"]["engineVersion"], "enabled": o["enabled"] != 0,
        "crashPolicy": o["crashPolicy"],
    })
    p = o["risePolicy"]
    if p != 0:
        doc["rise"] = {
            "policy": {3: "musical-cadence-v3", 2: "centered-phrase-v2"}.get(p, "phrase-v1"),
            "version": {3: 3, 2: 2}.get(p, 1),
            "amount": o["riseAmount"],
            "level": rise_level(p, o["riseAmount"]),
            "policyHex": encode_rise_policy(o).hex(),
            "planHex": encode_rise_plan(plan).hex(),
            "decisions": [{"boundary": d["boundary"], "section": d["section"], "phrase": d["phrase"],
                           "selected": d["selected"], "reason": d["reason"]} for d in plan["riseDecisions"]],
        }
    with_kind = p == 3 or o["fillUseVersion"] == 1
    transitions = []
    for t in plan["transitions"]:
        row = {"id": t["id"], "sourcePhrase": t["sourcePhrase"], "targetPhrase": t["targetPhrase"],
               "sourceSection": t["sourceSection"], "targetSection": t["targetSection"],
               "fill": [t["fillStart"], t["landing"]], "family": t["family"],
               "ownedInstruments": t["ownedInstruments"], "maxHits": t["maxHits"], "maxHands": t["maxHands"],
               "retainKick": t["retainKick"], "landingBar": window(t["landingBar"]), "kick": dec(t["kick"]),
               "hat": dec(t["hat"]), "crash": t["crash"], "reason": t["reason"]}
        if with_kind:
            row["kind"] = kind_name(t["kind"])
        transitions.append(row)
    doc["transitions"] = transitions
    doc["decisions"] = [{"phrase": d["phrase"], "boundary": d["boundary"], "selected": d["selected"],
                         "reason": d["reason"]} for d in plan["decisions"]]
    doc["replacements"] = [{"event": dec(r["event"]), "transition": r["transition"], "reason": r["reason"]}
                           for r in basis["replacements"]]
    doc["references"] = [{"event": dec(r["event"]), "transition": r["transition"],
                          "contribution": r["contribution"]} for r in basis["references"]]
    return doc


# ---- the expressed run and the plan report (PlanReportFixture.h) -------------------------

FOUNDATION_FINGERPRINT = 0xFEDCBA9876543210


def report_expression(tplan):
    return dict(
        request=dict(tplan["request"], keyPolicy=5, expressionPolicy=0xA5A5A5A5A5A5A5A5),
        dynamics=True, timing=True, timingControl=500, fillStyleControl=499,
        attempts=[dict(divisor=1, errors=["Too many hand hits on one tick", "Repetition rate exceeded"]),
                  dict(divisor=2, errors=[])],
        globalDivisor=2, timingDivisor=4, fillStyleRejected=[PERIODIC_ID])


def report_track_model(plan):
    return dict(
        request=plan["request"], canonicalContextBytes=bytes([0x17, 0x00, 0xFF, 0x80]), musicalEnd=plan["musicalEnd"],
        requestedEnd=128003125, endDeviationNumerator=-3125, endDeviationDenominator=0x8000000000000005,
        partialFirst=True, partialLast=None, analysisGridMatchesHost=False, meterSource=0,
        diagnostics=["beta capture context recorded at first stored audio block", "end on the 3125 lattice"],
        captureBars=[(0, 3000000, True), (3000000, 7000000, False)])


def expression_document(case, tplan, basis, expr):
    doc = {"basis": transition_basis_document(case, tplan, basis)}
    r = expr["request"]
    identity, variation = request_keys(r)
    doc.update({
        "identity": dec(identity), "variation": dec(variation), "policy": dec(r["expressionPolicy"]),
        "keyPolicy": r["keyPolicy"], "engineVersion": r["engineVersion"], "expressionVersion": 1,
        "dynamicsVersion": 1, "timingVersion": 1, "dynamics": expr["dynamics"], "timing": expr["timing"],
        "globalDivisor": expr["globalDivisor"],
    })
    if expr["timingControl"] != 500 or expr["fillStyleControl"] != 500:
        doc["expressionControls"] = {"version": 1, "timing": expr["timingControl"],
                                     "fillStyle": expr["fillStyleControl"], "timingDivisor": expr["timingDivisor"],
                                     "fillStyleRejected": list(expr["fillStyleRejected"])}
    doc["attempts"] = [{"divisor": a["divisor"], "errors": list(a["errors"])} for a in expr["attempts"]]
    return doc


def owner_tables(plan):
    sections = {s["id"]: (s["group"], s["sourceIndex"], s["startBar"], s["type"]) for s in plan["sections"]}
    phrases = {p["id"]: (p["section"], p["window"][0]) for p in plan["phrases"]}
    return sections, phrases


def plan_document(case, fingerprint, model, plan, tplan, basis, expr, projected):
    doc = expression_document(case, tplan, basis, expr)
    doc["foundationFingerprint"] = dec(fingerprint)
    if expr["request"]["identityPolicy"] == 1:
        r = plan["request"]
        motif, motif_variation = motif_keys(r)
        sections, phrases = owner_tables(plan)
        identity = {
            "policy": "SeparatedV1", "motifVersion": 1, "variationVersion": 1, "ownerVersion": 1,
            "projectionVersion": 2 if r["analysisPolicy"] != 0 else 1, "samplerPolicy": 2,
            "motifKey": dec(motif), "variationKey": dec(motif_variation),
            "musicalPlanKey": dec(fnv(projected)), "projectionHex": projected.hex(),
            "bindingTrailerHex": musical_trailer(r).hex(),
        }
        if r["analysisPolicy"] == 1:
            identity["analysisBindingTrailerHex"] = analysis_trailer(r).hex()
        identity["groupOwners"] = [{"id": g["id"], "choiceId": dec(group_owner(sections, g["id"]))}
                                   for g in plan["groups"]]
        identity["phraseOwners"] = [{"id": p["id"],
                                     "choiceId": dec(phrase_owner(sections, p["id"], phrases, plan["gridPhase"]))}
                                    for p in plan["phrases"]]
        identity["transitionOwners"] = [
            {"id": t["id"], "choiceId": dec(transition_owner(sections, t["sourceSection"], t["targetSection"],
                                                             t["landing"]))} for t in tplan["transitions"]]
        doc["musicalIdentity"] = identity
    e = plan["foundation"]
    evidence = encode_evidence(e)
    if evidence:
        audio = {
            "rhythmPolicy": e["rhythm"], "endPolicy": e["end"], "evidenceHex": evidence.hex(),
            "audioFingerprint": dec(e["fp"]), "lastActiveFrameExclusive": e["lastActive"], "sampleRate": e["rate"],
            "captureFrames": e["frames"], "lastActiveMicroQn": e["lastActiveQn"],
            "detectedEndMicroQn": e["detectedEnd"], "terminalSilence": e["terminal"],
            "selectedEndMicroQn": plan["musicalEnd"], "spaceAmount": plan["spaceAmount"],
            "windows": [{"window": [w["start"], w["end"]], "ordinaryBackbeat": w["bb"], "lowRatioPermille": w["ratio"],
                         "lowRmsMillionths": w["rms"], "lowAttacks": w["low"], "highAttacks": w["high"],
                         "reason": w["reason"]} for w in e["windows"]],
        }
        if e["rhythm"] in (2, 3):
            audio["returnPolicy"] = "foundation-return-v2"
            audio["returnProbes"] = [{
                "window": [q["start"], q["end"]], "lowRatioPermille": q["ratio"], "lowRmsMillionths": q["rms"],
                "lowAttacks": q["low"], "highAttacks": q["high"], "nearLowAttack": q["nearLow"],
                "nearHighAttack": q["nearHigh"], "recentLowAttack": q["recentLow"],
                "recentHighAttack": q["recentHigh"], "percussive": q["percussive"]} for q in e["probes"]]
            audio["returnDecisions"] = [{
                "at": d["at"], "section": d["section"], "phrase": d["phrase"], "previouslyEstablished": d["prev"],
                "evidence": d["evidence"], "allowed": d["allowed"], "reason": d["reason"]} for d in e["decisions"]]
        if e["rhythm"] == 3:
            audio["continuityPolicy"] = "foundation-continuity-v3"
            audio["continuity"] = [{
                "window": [c["start"], c["end"]], "fullRms": c["full"], "bandRms": c["band"],
                "bandRatio": c["ratio"], "modulation": c["mod"], "referenceFull": c["refFull"],
                "referenceBand": c["refBand"], "positive": c["positive"], "reduced": c["reduced"],
                "established": c["established"], "allowed": c["allowed"], "reason": c["reason"]}
                for c in e["continuity"]]
        doc["audioEvidence"] = audio
    m = model
    doc["adapter"] = {
        "canonicalContextHex": m["canonicalContextBytes"].hex(),
        "captureDuration": m["request"]["captureDuration"], "analysisDuration": m["request"]["analysisDuration"],
        "musicalEnd": m["musicalEnd"], "requestedEnd": m["requestedEnd"],
        "endDeviationNumerator": m["endDeviationNumerator"],
        "endDeviationDenominator": dec(m["endDeviationDenominator"]),
        "partialFirst": m["partialFirst"], "partialLast": m["partialLast"],
        "analysisGridMatchesHost": m["analysisGridMatchesHost"], "meterSource": m["meterSource"],
        "diagnostics": list(m["diagnostics"]),
        "captureBars": [{"window": [a, b], "partial": partial} for a, b, partial in m["captureBars"]],
    }
    return doc


def write(name, doc):
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(doc, indent=2, ensure_ascii=False))
        f.write("\n")


def main():
    write("analysis_report.json", analysis_document(ANALYSIS, 1))
    write("song_plan_block.json", song_plan_document("offline", report_song_plan(), GROOVE_DECISIONS))
    tplan = report_transition_plan()
    write("transition_basis_block.json", transition_basis_document("offline", tplan, report_basis()))
    run, projected = run_transition_plan()
    write("plan_report.json", plan_document("offline", FOUNDATION_FINGERPRINT, report_track_model(run["songPlan"]),
                                            run["songPlan"], run, report_basis(), report_expression(run), projected))


if __name__ == "__main__":
    main()
