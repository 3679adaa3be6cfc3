#!/usr/bin/env python3
"""Independent reference for the expression policy bytes, IMPACT and FILL STYLE.

Written from the rules alone, without the C++ code: the policy bytes as 8-byte little-endian
words and length-prefixed texts, hashed under "live-analysis-v1" with the values 0 and 1;
the IMPACT velocity design; the FILL STYLE voices drawn with sampler 2 from the motif
variation key over the transitions' owner keys. Regenerate the header the expression tests
include with:

    python3 tests/performance/expression/golden/make_expression_goldens.py > tests/performance/expression/golden/ExpressionGoldens.h
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "plan", "golden"))
from make_key_goldens import DEFAULTS, derive_seed, fingerprint_bytes, hexu, motif_keys, seeded_choice, text, u64  # noqa: E402
from make_owner_goldens import transition_owner  # noqa: E402

# ---- the policy ----------------------------------------------------------------------

# (name, dynamics, timing, timingControl, fillStyleControl)
POLICY_CASES = [
    ("neutral", 0, 0, 500, 500),
    ("neutralControlsIgnoreTiming", 0, 0, 200, 500),
    ("dynamicsOnly", 1, 0, 500, 500),
    ("timingOnly", 0, 1, 500, 500),
    ("both", 1, 1, 500, 500),
    ("timingControlOffIgnored", 1, 0, 200, 500),
    ("timingControl", 1, 1, 200, 500),
    ("fillStyleAlone", 0, 0, 500, 499),
    ("fillStyleTimingOff", 0, 0, 200, 700),
    ("bothControls", 1, 1, 0, 1000),
]


def policy_bytes(dynamics, timing, timing_control, fill_style):
    if not dynamics and not timing and fill_style == 500:
        return b""
    b = text("live-expression-policy-v1")
    for v in [1, 1, 1, dynamics, timing, 750, 2500,
              0, 1, 2, 1, 0, -1, -2, -1,
              -1, 0, 1, 0,
              2, -2, -3, -4, 8, 2, 1000, 500, -500, 500, 12, 24, 2,
              1, 2, 4, 8, 0]:
        b += u64(v)
    if (timing and timing_control != 500) or fill_style != 500:
        b += text("live-expression-controls-v1")
        b += u64(timing_control if timing else 500) + u64(fill_style)
    return b


def policy_fingerprint(*options):
    blob = policy_bytes(*options)
    return 0 if not blob else fingerprint_bytes(0, 1, blob)


# ---- IMPACT --------------------------------------------------------------------------

def impact_change(amount, role, intensity):
    if amount == 500:
        return 0
    if amount > 500:
        factor = {0: 14, 1: 12}.get(role, 10)
    else:
        factor = {0: 26, 1: 20}.get(role, 18)
    x = abs(amount - 500) * (600 + intensity * 400 // 1000) * factor
    m = (2 * x + 500000) // 1000000
    return m if amount > 500 else -m


IMPACT_AMOUNTS = [0, 1, 250, 499, 500, 501, 750, 1000]
IMPACT_ROLES = [0, 1, 3]
IMPACT_INTENSITIES = [0, 333, 1000]

# ---- FILL STYLE ----------------------------------------------------------------------

# The plan of ExpressionFixture.h: a verse of four bars and a dense chorus of four, the
# transitions in landing order with their fill notes (offset from the fill start, instrument).
SECTIONS = {1: (1, 0, 0, "verse"), 2: (2, 1, 4, "chorus")}  # id: (group, sourceIndex, startBar, type)
DENSE = {1: False, 2: True}
TRANSITIONS = [
    # (name, id, source, target, fillStart, landing, crash, kind, notes)
    ("beatFill", (1 << 32) + 2, 1, 1, 7000000, 8000000, False, 1, [(0, 1), (500000, 1)]),
    ("sectionFill", 1, 1, 2, 14000000, 16000000, True, 0, [(0, 1), (500000, 1), (1000000, 6), (1500000, 4)]),
    ("chorusFill", (1 << 32) + 7, 2, 2, 26000000, 28000000, False, 1,
     [(0, 1), (500000, 1), (1000000, 1), (1500000, 1)]),
]
AUDIO = 0x0123456789ABCDEF


def request(variant):
    return dict(DEFAULTS, audio=AUDIO, baseSeed=derive_seed(AUDIO), identityPolicy=1, configurationVersion=2,
                variant=variant)


def kit_voice(j, m):
    if j == 0 or (j == 1 and m == 5):
        return 1
    if j == m - 1:
        return 4
    if j == m - 2 and m >= 4:
        return 5
    return 6


def cymbal_drawn(variation, t, control):
    _, _, source, target, _, landing, crash, kind, notes = t
    if control < 900 or len(notes) < 3 or not DENSE[target] or crash or kind == 2:
        return False
    owner = transition_owner(SECTIONS, source, target, landing)
    return seeded_choice(variation, "live-fill-style-cymbal-v1", owner, 8, 2) == 0


def fill_style(control, variant):
    """Each transition's notes in onset order as (instrument, articulation)."""
    variation = motif_keys(request(variant))[1]
    distance = abs(control - 500)
    voices = {}
    for t in TRANSITIONS:
        name, _, source, target, _, landing, _, _, notes = t
        notes = sorted(notes)
        m = len(notes)
        owner = transition_owner(SECTIONS, source, target, landing)
        cymbal = control != 500 and cymbal_drawn(variation, t, control)
        out = []
        for j, (_, inst) in enumerate(notes):
            if control == 500:
                out.append((inst, 0))
                continue
            if control < 500:
                voice = 1
            elif cymbal and j == m - 1:
                voice = 7
            else:
                voice = kit_voice(j, m)
            if voice != inst:
                label = "live-fill-style-snare-v1" if control < 500 else "live-fill-style-kit-v1"
                u = seeded_choice(variation, label, (j + 1) ^ owner, 500, 2)
                if distance >= u + 1 or voice == 7:
                    out.append((voice, 9 if voice == 7 else 0))
                    continue
            out.append((inst, 0))
        voices[name] = out
    return voices


def chorus_cymbal(variant):
    return cymbal_drawn(motif_keys(request(variant))[1], TRANSITIONS[2], 1000)


def main():
    out = []
    p = out.append
    p("#pragma once")
    p("")
    p("// Generated by tests/performance/expression/golden/make_expression_goldens.py; do not edit.")
    p("")
    p("#include <cstdint>")
    p("")
    p("namespace expressiongoldens")
    p("{")
    p("struct PolicyCase")
    p("{")
    p("    const char* name;")
    p("    uint8_t dynamics;")
    p("    uint8_t timing;")
    p("    uint16_t timingControl;")
    p("    uint16_t fillStyleControl;")
    p("    const char* bytesHex; // empty when nothing is expressed")
    p("    uint64_t fingerprint;")
    p("};")
    p("")
    p("inline constexpr PolicyCase policyCases[] = {")
    for name, *options in POLICY_CASES:
        p("    { \"%s\", %d, %d, %d, %d," % (name, *options))
        p("      \"%s\"," % policy_bytes(*options).hex())
        p("      %s }," % hexu(policy_fingerprint(*options)))
    p("};")
    p("")
    p("struct ImpactCase")
    p("{")
    p("    uint16_t amount;")
    p("    uint8_t role;")
    p("    uint16_t intensity;")
    p("    int change;")
    p("};")
    p("")
    p("inline constexpr ImpactCase impactCases[] = {")
    for a in IMPACT_AMOUNTS:
        row = []
        for role in IMPACT_ROLES:
            for d in IMPACT_INTENSITIES:
                row.append("{%d, %d, %d, %d}" % (a, role, d, impact_change(a, role, d)))
        p("    " + ", ".join(row) + ",")
    p("};")
    p("")

    plain = next(v for v in range(64) if not chorus_cymbal(v))
    cymbal = next(v for v in range(64) if chorus_cymbal(v))
    p("// Variants of the fixture request whose chorus fill does not and does end on the cymbal.")
    p("inline constexpr uint64_t plainVariant = %d;" % plain)
    p("inline constexpr uint64_t cymbalVariant = %d;" % cymbal)
    p("")
    p("struct Voice")
    p("{")
    p("    uint8_t instrument;")
    p("    uint8_t articulation;")
    p("};")
    p("")
    p("struct FillStyleCase")
    p("{")
    p("    uint16_t control;")
    p("    uint64_t variant;")
    p("    Voice beatFill[2];")
    p("    Voice sectionFill[4];")
    p("    Voice chorusFill[4];")
    p("};")
    p("")
    p("// The fill notes of each transition in onset order after FILL STYLE.")
    p("inline constexpr FillStyleCase fillStyleCases[] = {")
    for control, variant in [(500, plain), (0, plain), (250, plain), (750, plain), (1000, plain), (250, cymbal), (750, cymbal),
                             (900, cymbal), (899, cymbal), (1000, cymbal)]:
        voices = fill_style(control, variant)
        cells = ["{ %s }" % ", ".join("{%d, %d}" % v for v in voices[t[0]]) for t in TRANSITIONS]
        p("    { %d, %d, %s }," % (control, variant, ", ".join(cells)))
    p("};")
    p("} // namespace expressiongoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
