#!/usr/bin/env python3
"""Independent reference for the bar-context plan and the bar descriptors.

Written from the rules alone, without the C++ code. Every score is single precision: each
operation is done in Python's double and rounded to float32, which gives the correctly
rounded float result for +, -, * and / of two floats. Regenerate the header the plan tests
include with:

    python3 tests/analysis/golden/make_plan_goldens.py > tests/analysis/golden/PlanGoldens.h
"""

import math
import struct

from make_key_goldens import fnv32


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    return f32(a / b)


def k(x):
    """A decimal constant of the rules as a float literal."""
    return f32(x)


def cu(x):
    if math.isnan(x) or math.isinf(x) or x < 0:
        return 0.0
    return x if x < 1 else 1.0


def cs(x):
    if math.isnan(x) or math.isinf(x):
        return 0.0
    return -1.0 if x < -1 else (1.0 if x > 1 else x)


def limit(x):
    return 0.0 if x < 0 else (1.0 if x > 1 else x)


def tidy(label):
    return label.strip().lower().replace("_", "-").replace(" ", "-")


def normalize(label):
    t = tidy(label)
    if t in ("pre-chorus", "prechorus"):
        return "build"
    if t == "chorus":
        return "drop"
    return t if t else "verse"


# ---- the plan ------------------------------------------------------------------------

def confidence_of(fallback, low, total_bars):
    f = k(0.3) if fallback else 0.0
    w = k(0.25) if low else 0.0
    return [cu(sub(sub(k(0.85), f), w)),
            cu(sub(sub(k(0.78), f), mul(k(0.75), w))),
            k(0.86) if total_bars >= 1 else 0.0,
            cu(sub(sub(k(0.62), mul(k(0.5), f)), mul(k(0.5), w)))]


def bar_context(sections, sec, i, features, plan_conf):
    s, e = sec["start"], sec["end"]
    n = e - s
    R = cu(f32(sec["intensity"]))
    label = normalize(sec["type"])
    c = n - 1 if n > 1 else 0
    d = min(max(i - s, 0), c)
    progress = cu(div(float(d), float(c)) if n > 1 else 1.0)
    period = 8 if (n >= 8 and s % 8 == 0 and n % 8 == 0) else 4
    phrase = div(float(max(0, i - s) % period), float(period - 1))
    remaining = max(0, e - i - 1)
    if i == s or i == e - 1:
        t = k(0.18)
        for p in sections:
            if p["end"] == s or p["start"] == e:
                t = max(t, abs(sub(cu(f32(p["intensity"])), R)))
        if i == s:
            t = add(t, k(0.12))
        if i == e - 1:
            t = add(t, k(0.10))
        t = cu(t)
    else:
        t = 0.0
    text = "%s|%d|%d|%d" % (label, sec["cluster"], s, e)
    novelty = 1.0 if d == 0 else cu(sub(k(0.88), mul(float(min(d, 8)), k(0.025))))
    if features is not None:
        full, act, low, dens, tex = (cu(f32(v)) for v in features[:5])
        analysis = cu(f32(features[5]))
        timing = cu(mul(plan_conf[2], max(analysis, k(0.25))))
    else:
        full = R
        a = add(mul(k(0.72), R), k(0.18))
        if label == "build":
            a = add(a, mul(k(0.1), progress))
        act = cu(a)
        low = cu(add(mul(k(0.55), R), k(0.35) if label in ("drop", "build") else k(0.18)))
        dens = cu(add(mul(k(0.78), R), k(0.16)) if label == "drop" else mul(k(0.78), R))
        tex = cu(sub(mul(k(0.62), R), k(0.22)) if label == "break" else add(mul(k(0.62), R), k(0.1)))
        analysis = plan_conf[0]
        timing = cu(plan_conf[2])
    return dict(bar=i, type=label, intensity=R, fullness=full, activity=act, lowPulse=low, density=dens,
                texture=tex, progress=progress, phrasePosition=phrase, barsRemaining=remaining,
                transitionStrength=t, sectionSignature=fnv32(text.encode()), sectionNovelty=novelty,
                confidence=[analysis, plan_conf[1], timing, plan_conf[3]])


def unit_stats(values, clamp=cu):
    if not values:
        return [0.0, 0.0, 0.0]
    lo, hi, total = 1.0, 0.0, 0.0
    for v in values:
        v = clamp(v)
        lo, hi = min(lo, v), max(hi, v)
        total += v
    return [lo, hi, clamp(f32(total / len(values)))]


# ---- the descriptors -------------------------------------------------------------------

def overall(conf):
    a, s, t, e = conf
    return limit(mul(add(add(add(s, a), t), e), 0.25))


def type_weight(label, P):
    label = tidy(label)
    table = {
        "intro": lambda: cu(add(mul(k(0.18), P), k(0.28))),
        "build": lambda: cu(add(mul(k(0.3), P), k(0.48))),
        "drop": lambda: k(0.82),
        "break": lambda: k(0.22),
        "outro": lambda: cu(sub(k(0.42), mul(k(0.16), P))),
        "verse-variant": lambda: k(0.58),
    }
    return table.get(label, lambda: k(0.5))()


def views(x):
    return dict(F=cu(x["fullness"]), A=cu(x["activity"]), L=cu(x["lowPulse"]), D=cu(x["density"]),
                T=cu(x["texture"]), E=cu(x["intensity"]), P=x["progress"], Pu=cu(x["progress"]),
                Q=x["phrasePosition"], S=x["transitionStrength"], Su=cu(x["transitionStrength"]),
                r=x["barsRemaining"], N=cu(x["sectionNovelty"]), C=overall(x["confidence"]))


def quiet_score(x):
    v = views(x)
    F, A, L, D, T, C = v["F"], v["A"], v["L"], v["D"], v["T"], v["C"]
    label = tidy(x["type"])
    edge = label in ("intro", "outro")
    a = F <= k(0.1) and L <= k(0.1)
    b = F <= k(0.12) and L <= k(0.08) and A <= k(0.28)
    c = label == "break" or (edge and (x["intensity"] <= k(0.22) or a or b))
    d = (x["intensity"] <= k(0.18) and F <= k(0.08) and L <= k(0.06) and A <= k(0.18)
         and D <= k(0.08) and T <= k(0.08))
    if C < k(0.46):
        return 0.0
    if d or (c and (a or b or (D <= k(0.1) and T <= k(0.1)))):
        return 1.0
    if edge and F <= k(0.16) and L <= k(0.12):
        return k(0.72)
    return 0.0


def dense(x):
    v = views(x)
    return (tidy(x["type"]) in ("drop", "build", "verse", "verse-variant") and not (v["P"] > k(0.01))
            and v["C"] >= k(0.5) and v["F"] >= k(0.42) and v["L"] >= k(0.24) and v["A"] >= k(0.24)
            and (v["S"] >= k(0.28) or x["intensity"] >= k(0.65)))


def sums(*terms):
    total = terms[0]
    for t in terms[1:]:
        total = add(total, t)
    return total


def descriptor(x, fb, lc):
    v = views(x)
    F, A, L, D, T, E = v["F"], v["A"], v["L"], v["D"], v["T"], v["E"]
    P, Pu, Q, S, Su, r, N, C = v["P"], v["Pu"], v["Q"], v["S"], v["Su"], v["r"], v["N"], v["C"]
    W, Z, dn = type_weight(x["type"], P), quiet_score(x), dense(x)
    aw = cu(sums(mul(k(0.62), E), mul(k(0.28), W), mul(k(0.1), Pu)))
    rest = cu(sums(max(mul(k(0.68), T), mul(k(0.72), D)), mul(k(0.12), D), mul(k(0.1), T),
                   k(0.1) if C < k(0.55) else 0.0, mul(k(0.72), Z)))
    if dn:
        rest = min(rest, k(0.58))
    groove = cu(sums(mul(k(0.55), N), mul(k(0.25), sub(1.0, abs(sub(L, A)))), mul(k(0.1), L), mul(k(0.1), A)))
    cad = cu(sums(mul(k(0.28), Pu), mul(k(0.42), Su), k(0.18) if r <= 1 else 0.0, k(0.12) if Q >= k(0.65) else 0.0))
    fill = cu(sub(sub(sums(k(0.22) if r <= 1 else 0.0, k(0.36) if Q >= k(0.74) else k(0.04), mul(k(0.24), Su),
                           mul(k(0.12), cad)), mul(k(0.1), rest)), mul(k(0.35), Z)))
    acc = sub(sub(sums(mul(k(0.42), Su) if S >= k(0.55) else mul(k(0.18), Su), k(0.42) if P <= k(0.01) else 0.0),
                  k(0.18) if Q > k(0.2) else 0.0), mul(k(0.08), rest))
    acc = cu(add(sub(acc, mul(k(0.4), Z)), k(0.18) if dn else 0.0))
    drive = sub(sub(sums(mul(k(0.2), cad), mul(k(0.5), aw), mul(k(0.15), fill), mul(k(0.12), acc),
                         mul(k(0.03), groove)), mul(k(0.22), rest)), mul(k(0.62), Z))
    drive = cu(drive)
    if dn:
        drive = max(drive, cu(sums(mul(k(0.24), F), k(0.38), mul(k(0.18), L), mul(k(0.12), A), mul(k(0.12), Su))))
    margin = cs(sub(drive, F))
    G = cu(sums(mul(k(0.2), Su), k(0.55), k(0.12) if (Q >= k(0.74) or P <= k(0.01)) else 0.0))
    H = cu(sub(1.0, abs(sub(aw, drive))))
    rel = sums(mul(k(0.2), cu(x["confidence"][1])), mul(k(0.5), C), mul(k(0.15), G), mul(k(0.15), H))
    rel = cu(sub(sub(rel, k(0.18) if fb else 0.0), k(0.1) if lc else 0.0))
    return dict(bar=x["bar"], arrangementWeight=aw, cadencePressure=cad, grooveContinuity=groove,
                restraint=rest, fillOpportunity=fill, accentOpportunity=acc, drive=drive, fullness=F,
                driveMargin=margin, reliability=rel)


def ranked(ds, field, largest, keep=lambda d: True):
    chosen = [d for d in ds if keep(d)]
    chosen.sort(key=lambda d: ((-d[field]) if largest else d[field], d["bar"]))
    return [d["bar"] for d in chosen[:5]]


def summary(ds):
    return dict(
        drive=unit_stats([d["drive"] for d in ds]),
        margin=unit_stats([d["driveMargin"] for d in ds], cs),
        reliability=unit_stats([d["reliability"] for d in ds]),
        push=ranked(ds, "driveMargin", True, lambda d: d["driveMargin"] > 0),
        hold=ranked(ds, "driveMargin", False, lambda d: d["driveMargin"] < 0),
        restraint=ranked(ds, "restraint", True),
        fill=ranked(ds, "fillOpportunity", True),
        accent=ranked(ds, "accentOpportunity", True),
        least=ranked(ds, "reliability", False))


# ---- fixtures ------------------------------------------------------------------------

# planFixtureAnalysis in BarContextPlanTest.cpp: a build with three measured bars and one
# shaped bar, a one-bar drop, a gap of three bars, a sixteen-bar break at bar 8 and two
# bars past its end.
SECTIONS = [
    dict(type=" Pre Chorus", start=0, end=4, intensity=0.25, cluster=0),
    dict(type="Chorus ", start=4, end=5, intensity=0.5, cluster=1),
    dict(type="break", start=8, end=24, intensity=0.2, cluster=2),
]
FEATURES = [
    [0.5, 0.6, 0.3, 0.45, 0.2, 0.9],
    [1.25, -0.5, 0.7, 0.8, 0.35, 0.1],
    [0.55, 0.62, 0.41, 0.5, 0.3, 0.8],
]
TOTAL_BARS = 26

# descriptorCases in BarDescriptorsTest.cpp.
HIGH = [0.85, 0.78, 0.86, 0.62]
CRAFTED = [
    ("silent break", dict(bar=10, type="break", intensity=0.1, fullness=0.0, activity=0.0, lowPulse=0.0,
                          density=0.0, texture=0.0, progress=0.5, phrasePosition=2.0 / 7.0, barsRemaining=5,
                          transitionStrength=0.0, sectionNovelty=0.68, confidence=HIGH), False, False),
    ("dense first drop bar", dict(bar=4, type="Drop", intensity=0.8, fullness=0.7, activity=0.6, lowPulse=0.5,
                                  density=0.75, texture=0.65, progress=0.0, phrasePosition=0.0, barsRemaining=7,
                                  transitionStrength=0.42, sectionNovelty=1.0, confidence=HIGH), False, False),
    ("low-confidence quiet intro", dict(bar=0, type="intro", intensity=0.1, fullness=0.05, activity=0.1,
                                        lowPulse=0.05, density=0.05, texture=0.05, progress=0.0,
                                        phrasePosition=0.0, barsRemaining=3, transitionStrength=0.3,
                                        sectionNovelty=1.0, confidence=[0.3, 0.2925, 0.2, 0.345]), False, False),
    ("fallback and low confidence", dict(bar=7, type="Verse_Variant", intensity=0.6, fullness=0.5, activity=0.55,
                                         lowPulse=0.45, density=0.5, texture=0.4, progress=1.0,
                                         phrasePosition=1.0, barsRemaining=1, transitionStrength=0.6,
                                         sectionNovelty=0.68, confidence=[0.3, 0.2925, 0.86, 0.345]), True, True),
    ("thin outro", dict(bar=20, type="outro", intensity=0.4, fullness=0.15, activity=0.3, lowPulse=0.11,
                        density=0.2, texture=0.2, progress=0.25, phrasePosition=1.0 / 3.0, barsRemaining=3,
                        transitionStrength=0.0, sectionNovelty=0.855, confidence=HIGH), False, False),
]


def as_floats(x):
    """The crafted contexts hold float members: round every decimal once."""
    y = dict(x)
    for key in ("intensity", "fullness", "activity", "lowPulse", "density", "texture", "progress",
                "phrasePosition", "transitionStrength", "sectionNovelty"):
        y[key] = f32(y[key])
    y["confidence"] = [f32(c) for c in y["confidence"]]
    return y


def hexf(x):
    return "0x%08xu" % bits(x)


def main():
    out = []
    p = out.append
    p("#pragma once")
    p("")
    p("// Generated by tests/analysis/golden/make_plan_goldens.py; do not edit.")
    p("// Floats are given as their bit patterns, with the value in the comment.")
    p("")
    p("#include <cstdint>")
    p("")
    p("namespace plangoldens")
    p("{")
    p("struct BarRow")
    p("{")
    p("    int32_t bar;")
    p("    const char* type;")
    p("    uint32_t intensity, fullness, activity, lowPulse, density, texture, progress, phrasePosition;")
    p("    int32_t barsRemaining;")
    p("    uint32_t transitionStrength;")
    p("    uint32_t sectionSignature;")
    p("    uint32_t sectionNovelty;")
    p("    uint32_t confidence[4];")
    p("};")
    p("")
    p("struct DescriptorRow")
    p("{")
    p("    int32_t bar;")
    p("    uint32_t arrangementWeight, cadencePressure, grooveContinuity, restraint, fillOpportunity,")
    p("        accentOpportunity, drive, fullness, driveMargin, reliability;")
    p("};")
    p("")

    conf = confidence_of(False, False, TOTAL_BARS)
    bars = []
    for i in range(TOTAL_BARS):
        sec = next((s for s in SECTIONS if s["start"] <= i < s["end"]), SECTIONS[-1])
        bars.append(bar_context(SECTIONS, sec, i, FEATURES[i] if i < len(FEATURES) else None, conf))

    p("inline constexpr uint32_t planConfidence[4] = { %s };" % ", ".join(hexf(c) for c in conf))
    p("")
    p("inline constexpr BarRow fixtureBars[] = {")
    for b in bars:
        fl = [b[key] for key in ("intensity", "fullness", "activity", "lowPulse", "density", "texture",
                                 "progress", "phrasePosition")]
        p("    { %d, \"%s\", %s, %d, %s, 0x%08xu, %s, { %s } }, // %s" % (
            b["bar"], b["type"], ", ".join(hexf(v) for v in fl), b["barsRemaining"], hexf(b["transitionStrength"]),
            b["sectionSignature"], hexf(b["sectionNovelty"]), ", ".join(hexf(c) for c in b["confidence"]),
            " ".join("%.9g" % v for v in fl + [b["transitionStrength"], b["sectionNovelty"]] + b["confidence"])))
    p("};")
    p("")

    def stats_line(name, st):
        p("inline constexpr uint32_t %s[3] = { %s }; // %s" % (name, ", ".join(hexf(v) for v in st),
                                                            " ".join("%.9g" % v for v in st)))

    for key, name in [("fullness", "fullnessStats"), ("activity", "activityStats"), ("lowPulse", "lowPulseStats"),
                      ("density", "densityStats"), ("texture", "textureStats")]:
        stats_line(name, unit_stats([b[key] for b in bars]))
    stats_line("analysisConfidenceStats", unit_stats([b["confidence"][0] for b in bars]))
    p("")

    def descriptor_line(d, comment):
        fields = [d[key] for key in ("arrangementWeight", "cadencePressure", "grooveContinuity", "restraint",
                                     "fillOpportunity", "accentOpportunity", "drive", "fullness", "driveMargin",
                                     "reliability")]
        p("    { %d, %s }, // %s%s" % (d["bar"], ", ".join(hexf(v) for v in fields), comment,
                                      " ".join("%.9g" % v for v in fields)))

    ds = [descriptor(b, False, False) for b in bars]
    p("inline constexpr DescriptorRow fixtureDescriptors[] = {")
    for d in ds:
        descriptor_line(d, "")
    p("};")
    p("")
    s = summary(ds)
    stats_line("fixtureDriveStats", s["drive"])
    stats_line("fixtureDriveMarginStats", s["margin"])
    stats_line("fixtureReliabilityStats", s["reliability"])
    for key, name in [("push", "Push"), ("hold", "Hold"), ("restraint", "Restraint"), ("fill", "Fill"),
                      ("accent", "Accent"), ("least", "LeastReliable")]:
        p("inline constexpr int32_t fixture%sBars[] = { %s };" % (name, ", ".join(str(b) for b in s[key]) or "-1"))
    p("inline constexpr int fixtureListSizes[] = { %s }; // push, hold, restraint, fill, accent, least reliable"
      % ", ".join(str(len(s[key])) for key in ("push", "hold", "restraint", "fill", "accent", "least")))
    p("")
    p("// The crafted contexts of descriptorCases, in that order.")
    p("inline constexpr uint32_t craftedQuietScores[] = { %s };" % ", ".join(
        hexf(quiet_score(as_floats(x))) for _, x, _, _ in CRAFTED))
    p("inline constexpr bool craftedDense[] = { %s };" % ", ".join(
        "true" if dense(as_floats(x)) else "false" for _, x, _, _ in CRAFTED))
    p("inline constexpr DescriptorRow craftedDescriptors[] = {")
    for name, x, fb, lc in CRAFTED:
        descriptor_line(descriptor(as_floats(x), fb, lc), name + ": ")
    p("};")
    p("} // namespace plangoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
