#!/usr/bin/env python3
"""Independent reference for the expression policy bytes, IMPACT, FILL STYLE, micro-timing and
the phrase dynamics the expression stage gives the fixture.

Written from the rules alone, without the C++ code: the policy bytes as 8-byte little-endian
words and length-prefixed texts, hashed under "live-analysis-v1" with the values 0 and 1;
the IMPACT velocity design; the FILL STYLE voices drawn with sampler 2 from the motif
variation key over the transitions' owner keys; the rounding to nearest, the repetition
margin, the group pulse and timing request, and the fit of an offset into its span at 960
ticks per quarter; the fixture's basis event by event with the velocity change and reason
that phrase dynamics give it. Regenerate the header the expression tests include with:

    python3 tests/performance/expression/golden/make_expression_goldens.py > tests/performance/expression/golden/ExpressionGoldens.h
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "analysis", "golden"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "plan", "golden"))
from make_key_goldens import DEFAULTS, derive_seed, fingerprint_bytes, hexu, motif_keys, seeded_choice, text, u64  # noqa: E402
from make_owner_goldens import group_owner, transition_owner  # noqa: E402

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


# ---- micro-timing --------------------------------------------------------------------

def round_div(a, b):
    """To nearest, halves away from zero; b/2 truncated; 0 for a divisor of 0."""
    if b == 0:
        return 0
    half = b // 2
    return (a + half) // b if a >= 0 else -((half - a) // b)


ROUNDING_CASES = [(0, 3), (1, 2), (-1, 2), (3, 2), (-3, 2), (5, 2), (-5, 2), (1, 3), (-1, 3), (2, 3), (-2, 3),
                  (5, 4), (-5, 4), (6, 4), (-6, 4), (7, 4), (-7, 4), (3, 7), (4, 7), (-3, 7), (-4, 7),
                  (100, 0), (-100, 0), (0, 0), (2001, 2), (-2001, 2), (1000 * 120000, 60000),
                  (-1125000000, 1000000), (1500000000, 1000000), (-1500000, 1000000)]

MARGIN_TEMPOS = [60000, 93500, 120000, 128000, 180000, 240000, 300000]


def repetition_margin(bpm):
    return 2 * ((bpm + 12) * 2500 // 60000) + (bpm * 1000000 + 719999) // 720000 + 2083


WAVE = [0, 1, 2, 1, 0, -1, -2, -1]


def pulse(variant, group, nominal, grid_phase):
    identity, variation = motif_keys(request(variant))
    owner = group_owner(SECTIONS, group)
    phase = seeded_choice(variation, "live-pulse-phase-v1", owner, 8, 2)
    direction = seeded_choice(identity, "live-pulse-direction-v1", owner, 2, 2)
    p = nominal + grid_phase
    q = p // 1000000  # p is never negative here, so floor is truncation
    r = p - q * 1000000
    k = (phase + q) & 7
    w = (1000000 - r) * WAVE[k] + r * WAVE[(k + 1) & 7]
    if direction == 0:
        w = -w
    return round_div(w * 750, 1000000)


def lean(instrument, role):
    if instrument == 1:
        return 500 if role == 3 else 1000
    if instrument == 2:
        return -500 if role == 3 else 0
    if instrument in (4, 5, 6):
        return 500
    return 0


def timing_request(variant, group, nominal, grid_phase, instrument, role, bpm):
    common = pulse(variant, group, nominal, grid_phase)
    us = common + lean(instrument, role)
    assert -2500 <= us <= 2500
    return common, lean(instrument, role), round_div(us * bpm, 60000)


# (instrument, role) pairs, cycled through the positions below
VOICES = [(0, 0), (1, 0), (1, 3), (2, 1), (2, 3), (3, 0), (4, 0), (5, 0), (6, 0), (7, 1), (8, 1)]
POSITIONS = [0, 250000, 1000000, 1500000, 2750000, 3333333, 5500000, 7999999, 16000000, 17125000, 29875000]


def timing_cases():
    cases = []
    n = 0
    for variant in (0, 1, 2, 7):
        for group in (1, 2):
            for grid_phase, bpm in ((0, 120000), (250000, 93500)):
                for nominal in POSITIONS[n % 3::3]:
                    instrument, role = VOICES[n % len(VOICES)]
                    n += 1
                    cases.append((variant, group, nominal, grid_phase, instrument, role, bpm,
                                  timing_request(variant, group, nominal, grid_phase, instrument, role, bpm)))
    return cases


def rounded_tick(t):
    return (t * 960 + 500000) // 1000000


def ceiling_tick(t):
    return (t * 960 + 999999) // 1000000


def floor_tick(t):
    return t * 960 // 1000000


def clamp_reason(nominal, duration, offset, start, end):
    s = nominal + offset
    e = s + duration
    if s < start:
        return "raw_before_span_start"
    if e > end or s >= end:
        return "raw_after_span_end"
    if rounded_tick(s) < ceiling_tick(start):
        return "tick_before_span_start"
    if rounded_tick(e) > floor_tick(end):
        return "tick_after_span_end"
    if rounded_tick(s) < rounded_tick(e):
        return ""
    return "tick_gate_not_positive"


def fit_timing_offset(nominal, duration, start, end, x):
    for f in (1, 2, 4, 8, 0):
        candidate = 0 if f == 0 else round_div(x, f)
        if clamp_reason(nominal, duration, candidate, start, end) == "":
            return candidate, f, "" if f == 1 else clamp_reason(nominal, duration, x, start, end)
    raise AssertionError("zero offset must fit")


GATE = 125000
# (name, nominal, duration, span start, span end, request)
FIT_CASES = [
    ("whole request fits", 5000000, GATE, 4000000, 8000000, 2000),
    ("early request fits", 5000000, GATE, 4000000, 8000000, -1500),
    ("no request", 5000000, GATE, 4000000, 8000000, 0),
    ("gate past the section end: half", 15874000, GATE, 12000000, 16000000, 2000),
    ("odd request halves away from zero", 15873999, GATE, 12000000, 16000000, 2001),
    ("gate far past the end: eighth", 15874400, GATE, 12000000, 16000000, 4000),
    ("gate ends on the end: abstain", 15875000, GATE, 12000000, 16000000, 2000),
    ("gate tick past an end off the grid", 15873600, GATE, 15000000, 16000900, 2000),
    ("early onset before the span: quarter", 16000500, GATE, 16000000, 20000000, -2000),
    ("onset tick before a start off the grid", 16001100, GATE, 16000300, 20000000, -700),
    ("short gate whose ticks would meet", 5000000, 600, 4000000, 8000000, 300),
    ("the gate's tick already on the end", 15999000, 1000, 15000000, 16000000, 1),
]

# (name, nominal, duration, offset, span start, span end)
CLAMP_CASES = [
    ("fits", 5000000, GATE, 2000, 4000000, 8000000),
    ("starts before the span", 4000000, GATE, -1, 4000000, 8000000),
    ("gate past the end", 7875000, GATE, 1, 4000000, 8000000),
    ("onset at the end", 7999000, 0, 1000, 4000000, 8000000),
    ("onset tick before the start", 4000600, GATE, -200, 4000300, 8000000),
    ("gate tick after the end", 7875500, GATE, 100, 4000000, 8000900),
    ("ticks of a short gate meet", 5000000, 500, 0, 4000000, 8000000),
    ("short gate straddling a tick half", 5000500, 100, 0, 4000000, 8000000),
    ("whole span", 0, GATE, 0, 0, 125000),
]


# ---- the expression stage on the fixture ---------------------------------------------

BAR = 4000000
# The groove of ExpressionFixture.h, one bar: (lane, which is also the instrument, slot, role).
GROOVE_LANES = [(0, 0, 0), (2, 0, 1), (2, 2, 3), (1, 4, 0), (1, 12, 0)]
FILL_OWNED = {1, 2, 4, 5, 6}
BAR_TABLE = [-1, 0, 1, 0]


def groove_id(bar_id, lane, slot):
    return bar_id * 256 + lane * 32 + slot + 1


def fill_note_id(transition, offset):
    return (1 << 63) + transition * 64 + offset // 250000


def fill_crash_id(transition):
    return (1 << 63) + transition * 64 + 63


def landing_kick_and_hat(t):
    landing_bar = t[5] // BAR + 1
    return groove_id(landing_bar, 0, 0), groove_id(landing_bar, 2, 0)


def section_at(time):
    return max(sid for sid, (_, _, start_bar, _) in SECTIONS.items() if start_bar * BAR <= time)


def fixture_events():
    """The basis in its order: (id, instrument, role, nominal, owner section, fill or None)."""
    events = []
    for k in range(8):
        for lane, slot, role in GROOVE_LANES:
            nominal = k * BAR + slot * 250000
            eid = groove_id(k + 1, lane, slot)
            owned = any((fill_start <= nominal < landing and lane in FILL_OWNED) or
                        (crash and eid == landing_kick_and_hat(t)[1])
                        for t in TRANSITIONS for (_, _, _, _, fill_start, landing, crash, _, _) in [t])
            if not owned:
                events.append((eid, lane, role, nominal, section_at(nominal), None))
    for t in TRANSITIONS:
        _, tid, source, _, fill_start, landing, crash, _, notes = t
        for offset, instrument in notes:
            events.append((fill_note_id(tid, offset), instrument, 0, fill_start + offset, source, t))
        if crash:
            events.append((fill_crash_id(tid), 7, 1, landing, section_at(landing), None))
    return events


def is_landing_anchor(eid, instrument, nominal):
    for t in TRANSITIONS:
        landing, crash = t[5], t[6]
        if landing == nominal and (eid in landing_kick_and_hat(t) or (crash and instrument == 7)):
            return True
    return False


def dynamics(event):
    """(velocity change, reason, landing anchor) of one fixture event with dynamics on."""
    eid, instrument, role, nominal, section, fill = event
    anchor = is_landing_anchor(eid, instrument, nominal)
    if fill is not None:
        _, _, _, target, fill_start, landing, _, _, _ = fill
        change = (nominal - fill_start) * 8 // (landing - fill_start) - (2 if DENSE[target] else 4)
        return change, "fill_direction_to_landing", anchor
    dense = DENSE[section]
    b = BAR_TABLE[(nominal // BAR - SECTIONS[section][2]) % 4]  # one phrase per section
    if anchor:
        return b + (4 if dense else 2), "planned_landing_accent", anchor
    if instrument == 2:
        reason = "hat_pulse_accent" if role == 1 else "hat_pulse_support"
        if role == 3 and nominal % 1000000 != 0:
            return b + (-1 if dense else -3), reason, anchor
        return b + (2 if dense else 0), reason, anchor
    return b + (2 if dense else -2), "main_role_section_and_phrase", anchor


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
    p("")
    p("// ---- micro-timing ----")
    p("")
    p("struct RoundingCase")
    p("{")
    p("    int64_t a;")
    p("    int64_t b;")
    p("    int64_t rounded;")
    p("};")
    p("")
    p("inline constexpr RoundingCase roundingCases[] = {")
    for a, b in ROUNDING_CASES:
        p("    {%d, %d, %d}," % (a, b, round_div(a, b)))
    p("};")
    p("")
    p("struct MarginCase")
    p("{")
    p("    uint32_t milliBpm;")
    p("    int64_t margin;")
    p("};")
    p("")
    p("inline constexpr MarginCase marginCases[] = {")
    p("    " + ", ".join("{%d, %d}" % (bpm, repetition_margin(bpm)) for bpm in MARGIN_TEMPOS) + ",")
    p("};")
    p("")
    p("struct TimingRequestCase")
    p("{")
    p("    uint64_t variant;")
    p("    uint64_t group;")
    p("    int64_t nominal;")
    p("    int64_t gridPhase;")
    p("    uint8_t instrument;")
    p("    uint8_t role;")
    p("    uint32_t milliBpm;")
    p("    int64_t commonUs;")
    p("    int64_t instrumentUs;")
    p("    int64_t requestedOffset;")
    p("};")
    p("")
    p("// The group pulse and the instruments' lean on the fixture plan's groups.")
    p("inline constexpr TimingRequestCase timingRequestCases[] = {")
    for variant, group, nominal, grid_phase, instrument, role, bpm, (common, lean_us, requested) in timing_cases():
        p("    {%d, %d, %d, %d, %d, %d, %d, %d, %d, %d}," % (variant, group, nominal, grid_phase, instrument, role, bpm,
                                                      common, lean_us, requested))
    p("};")
    p("")
    zero = next(t for t in range(0, 8000000, 1000000) if pulse(0, 1, t, 0) == 0)
    p("// A beat of the verse's group (variant 0, grid phase 0) where the pulse is 0.")
    p("inline constexpr int64_t verseZeroPulseBeat = %d;" % zero)
    p("")
    p("struct FitCase")
    p("{")
    p("    const char* name;")
    p("    int64_t nominal;")
    p("    int64_t duration;")
    p("    int64_t spanStart;")
    p("    int64_t spanEnd;")
    p("    int64_t request;")
    p("    int64_t offset;")
    p("    uint32_t divisor;")
    p("    const char* constraint;")
    p("};")
    p("")
    p("inline constexpr FitCase fitCases[] = {")
    for name, nominal, duration, start, end, x in FIT_CASES:
        offset, divisor, constraint = fit_timing_offset(nominal, duration, start, end, x)
        p("    {\"%s\", %d, %d, %d, %d, %d, %d, %d, \"%s\"}," % (name, nominal, duration, start, end, x, offset,
                                                              divisor, constraint))
    p("};")
    p("")
    p("struct ClampCase")
    p("{")
    p("    const char* name;")
    p("    int64_t nominal;")
    p("    int64_t duration;")
    p("    int64_t offset;")
    p("    int64_t spanStart;")
    p("    int64_t spanEnd;")
    p("    const char* reason; // empty when the moved event fits")
    p("};")
    p("")
    p("inline constexpr ClampCase clampCases[] = {")
    for name, nominal, duration, offset, start, end in CLAMP_CASES:
        p("    {\"%s\", %d, %d, %d, %d, %d, \"%s\"}," % (name, nominal, duration, offset, start, end,
                                                      clamp_reason(nominal, duration, offset, start, end)))
    p("};")
    p("")
    p("// ---- the expression stage ----")
    p("")
    p("struct DynamicsRow")
    p("{")
    p("    uint64_t id;")
    p("    int change;")
    p("    const char* reason;")
    p("    bool landingAnchor;")
    p("};")
    p("")
    p("// Every event of the fixture's basis in its order, with phrase dynamics on.")
    p("inline constexpr DynamicsRow fixtureDynamics[] = {")
    for event in fixture_events():
        change, reason, anchor = dynamics(event)
        p("    {%s, %d, \"%s\", %s}," % (hexu(event[0]), change, reason, "true" if anchor else "false"))
    p("};")
    p("} // namespace expressiongoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
