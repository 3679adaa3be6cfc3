#!/usr/bin/env python3
"""Independent reference for the spectrogram view's colours, busy overlay, arrangement panel
and texts.

Written from the view's rules alone, without the C++ code:
- colour ramp: c = clamp(v, 0, 1); below 0.35 from 0xff3f73ef to 0xff76bfff with proportion
  c / 0.35, from 0.35 on from 0xff76bfff to 0xffdaf7ff with proportion (c - 0.35) / 0.65;
  here a plain per-channel linear blend, rounded (the framework's blend may differ by a few
  units inside a segment, never at its ends); cells at or below 0.005 are not drawn;
- busy overlay for statuses 1 to 5: sweeping = status 2 and captured > 0.02; t = captured
  when > 0.02, else tick / 24; sweep x = round(fmod(t * 0.18, 1) * w); message 1 "ARMED -
  START PLAYBACK IN DAW", 2 "CAPTURING AUDIO", 3 to 5 "ANALYZING AUDIO AND BUILDING MIDI";
  A = max(h - 14, 0), r1 = min(A, 18), r2 = min(A - r1, 16); strip (3, 1, max(w - 6, 0),
  max(r2 + 8, 0)); text box (8, 7, tw, r2) with tw = max(w - 16, 0); dots: active =
  floor(2t) mod 4, pulse = sin(tick * 0.42), s = max(tw / 18, 18) in real division,
  x0 = tw // 2 + 8 - 2s, y = A + 7 - r1 + r1 // 2, cx = round(k s + x0 + s / 2) + 0.5; the
  active dot 7 across at opacity (pulse / 2 + 0.5) * 0.35 + 0.45, the others 4 across at
  0.34; alpha byte round(opacity * 255) clamped to 0..255;
- arrangement panel: background height 69 with a confidence word, else 55, plus 54 with the
  last-generated rows; area (12, 9, max(w - 24, 0), max(h - 18, 0)); the title takes
  min(area height, 16); each row with a value takes min(remaining height, its maximum:
  17, 14, 12, 14, 28, 14), its label min(area width, 132) wide and the value the rest;
- confidence display: trimmed, lower case; "medium" and "high" both in it, or "high":
  "medium/high"; "medium": "medium"; anything else "low";
- controls text: "SPACE v / RISE v / IMPACT v", then when any: a line feed and, joined with
  " / ", "FILL STYLE v" (mask bit 2), "TIMING v" (mask bit 1), "FILLS Off" or "FILLS v"
  (current FILLS policy used); v is the control value text of the text generator.
Regenerate the header the tests include with:

    python3 tests/editor/golden/make_sonogram_goldens.py > tests/editor/golden/SonogramGoldens.h
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_text_goldens import f32, control_value_text  # noqa: E402

LOW = (0x3F, 0x73, 0xEF)
MID = (0x76, 0xBF, 0xFF)
HIGH = (0xDA, 0xF7, 0xFF)


def half_up(x):
    return math.floor(x + 0.5)


def ramp(v):
    c = min(max(v, 0.0), 1.0)
    if c < f32(0.35):
        a, b, p = LOW, MID, c / f32(0.35)
    else:
        a, b, p = MID, HIGH, (c - f32(0.35)) / f32(0.65)
    return tuple(int(half_up(x + (y - x) * p)) for x, y in zip(a, b))


def busy_message(status):
    return {1: "ARMED - START PLAYBACK IN DAW", 2: "CAPTURING AUDIO", 3: "ANALYZING AUDIO AND BUILDING MIDI",
            4: "ANALYZING AUDIO AND BUILDING MIDI", 5: "ANALYZING AUDIO AND BUILDING MIDI"}.get(status, "")


def overlay(w, h, status, tick, captured):
    sweeping = status == 2 and captured > 0.02
    t = captured if captured > 0.02 else tick / 24.0
    a = max(h - 14, 0)
    r1 = min(a, 18)
    r2 = min(a - r1, 16)
    tw = max(w - 16, 0)
    sweep_x = int(half_up(math.fmod(t * 0.18, 1.0) * w)) if sweeping else -1
    active = int(math.fmod(math.floor(2.0 * t), 4.0))
    pulse = math.sin(tick * 0.42)
    s = max(tw / 18.0, 18.0)
    x0 = tw // 2 + 8 - 2.0 * s
    y = a + 7 - r1 + r1 // 2
    dots = []
    for k in range(4):
        cx = half_up(k * s + x0 + s / 2.0) + 0.5
        opacity = (pulse * 0.5 + 0.5) * 0.35 + 0.45 if k == active else 0.34
        alpha = min(max(int(half_up(opacity * 255.0)), 0), 255)
        dots.append((cx, 7 if k == active else 4, alpha))
    return {
        "sweeping": sweeping, "sweep_x": sweep_x, "message": busy_message(status),
        "strip": (3, 1, max(w - 6, 0), max(r2 + 8, 0)), "text": (8, 7, tw, r2),
        "y": y, "dots": dots,
    }


def panel_height(confidence, last_visible):
    return (69 if confidence else 55) + (54 if last_visible else 0)


def panel_rows(w, h, values, last_visible):
    """values: structure, transitions, feel, controls, confidence. Returns the title box and
    one (row number, label box, value box) per drawn row."""
    ax, ay, aw, ah = 12, 9, max(w - 24, 0), max(h - 18, 0)
    title_h = min(ah, 16)
    title = (ax, ay, aw, title_h)
    ay += title_h
    ah -= title_h
    structure, transitions, feel, controls, confidence = values
    rows = [(1, structure, 17), (2, transitions, 14)]
    if last_visible:
        rows += [(3, " ", 12), (4, feel, 14), (5, controls, 28)]
    rows.append((6, confidence, 14))
    out = []
    for number, value, m in rows:
        if not value:
            continue
        rh = min(ah, m)
        lw = min(aw, 132)
        out.append((number, (ax, ay, lw, rh), (ax + lw, ay, aw - lw, rh)))
        ay += rh
        ah -= rh
    return title, out


def confidence_display(word):
    w = word.strip().lower()
    if "medium" in w and "high" in w:
        return "medium/high"
    if w == "high":
        return "medium/high"
    if w == "medium":
        return "medium"
    return "low"


def controls_text(c, mask, fills_used, fills_off):
    v = control_value_text
    line = "SPACE " + v(c[0]) + " / RISE " + v(c[1]) + " / IMPACT " + v(c[2])
    parts = []
    if mask & 2:
        parts.append("FILL STYLE " + v(c[3]))
    if mask & 1:
        parts.append("TIMING " + v(c[4]))
    if fills_used:
        parts.append("FILLS " + ("Off" if fills_off else v(c[5])))
    return line + ("\n" + " / ".join(parts) if parts else "")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def c_bool(b):
    return "true" if b else "false"


def main():
    print("// Generated by tests/editor/golden/make_sonogram_goldens.py; do not edit.")
    print("#pragma once\n")
    print("#include <array>\n")

    print("struct RampGolden\n{\n    float value;\n    int red, green, blue;\n    bool drawn;\n};\n")
    print("inline const RampGolden rampGoldens[] = {")
    for v in [-1.0, 0.0, 0.004, 0.005, 0.0051, 0.05, 0.1, 0.175, 0.2, 0.3, 0.3499, 0.35, 0.3501, 0.4, 0.5, 0.675, 0.8,
              0.9, 0.99, 1.0, 1.5, 2.0]:
        r, g, b = ramp(f32(v))
        print("    { %sf, 0x%02x, 0x%02x, 0x%02x, %s }," % (f32(v).hex(), r, g, b, c_bool(f32(v) > f32(0.005))))
    print("};\n")

    print("struct OverlayGolden\n{\n    int width, height, status, tick;\n    double captured;\n"
          "    bool sweeping;\n    int sweepX;\n    const char* message;\n    std::array<int, 4> strip, textBox;\n"
          "    int dotY;\n    std::array<double, 4> dotX;\n    std::array<int, 4> dotDiameter, dotAlpha;\n};\n")
    print("inline const OverlayGolden overlayGoldens[] = {")
    cases = [(446, 156, 1, 0, 0.0), (446, 156, 1, 40, 3.2), (446, 156, 2, 0, 3.2), (446, 156, 2, 30, 0.01),
             (446, 156, 2, 15, 0.02), (446, 156, 2, 15, 0.021), (446, 156, 2, 7, 10.0), (446, 156, 2, 3, 5.5556),
             (446, 156, 2, 11, 299.75), (446, 156, 3, 9, 12.0), (446, 156, 4, 0, 0.0), (446, 156, 5, 100, 67.4),
             (200, 100, 2, 3, 1.3), (358, 156, 2, 5, 0.75), (60, 40, 2, 11, 2.7), (20, 20, 2, 1, 0.5),
             (0, 0, 2, 2, 1.0), (446, 24, 2, 4, 4.1)]
    for w, h, status, tick, captured in cases:
        o = overlay(w, h, status, tick, captured)
        print("    { %d, %d, %d, %d, %s, %s, %d, %s, { %s }, { %s }, %d, { %s }, { %s }, { %s } }," % (
            w, h, status, tick, repr(captured), c_bool(o["sweeping"]), o["sweep_x"], c_string(o["message"]),
            ", ".join(map(str, o["strip"])), ", ".join(map(str, o["text"])), o["y"],
            ", ".join(repr(d[0]) for d in o["dots"]), ", ".join(str(d[1]) for d in o["dots"]),
            ", ".join(str(d[2]) for d in o["dots"])))
    print("};\n")

    print("struct BusyMessageGolden\n{\n    int status;\n    const char* message;\n};\n")
    print("inline const BusyMessageGolden busyMessageGoldens[] = {")
    for status in range(-1, 9):
        print("    { %d, %s }," % (status, c_string(busy_message(status))))
    print("};\n")

    print("struct PanelGolden\n{\n    int width, height;\n    const char* structure;\n    const char* transitions;\n"
          "    const char* feel;\n    const char* controls;\n    const char* confidence;\n    bool lastVisible;\n"
          "    int panelHeight;\n    std::array<int, 4> title;\n    int rowCount;\n"
          "    std::array<int, 6> rowNumber;\n    std::array<std::array<int, 4>, 6> labelBox, valueBox;\n};\n")
    print("inline const PanelGolden panelGoldens[] = {")
    two_lines = controls_text([2.0, 8.5, 7.3, 0.0, 10.0, 4.0], 3, True, False)
    panels = [
        (446, 156, ("INTRO > VERSE > CHORUS", "3", "", "", ""), False),
        (446, 156, ("INTRO > VERSE > CHORUS", "3", "", "", "low"), False),
        (446, 156, ("INTRO > VERSE > CHORUS", "3", "Rock/Pop", two_lines, ""), True),
        (446, 156, ("INTRO > VERSE > CHORUS", "3", "Soul/Funk", two_lines, " LOW "), True),
        (446, 156, ("No reliable structure detected", "", "", "", "low"), False),
        (446, 156, ("", "0", "Rock/Pop", "SPACE 0 / RISE 0 / IMPACT 0", "medium"), True),
        (300, 80, ("INTRO > VERSE", "2", "Rock/Pop", two_lines, "low"), True),
        (100, 40, ("INTRO", "1", "", "", "low"), False),
    ]
    for w, h, values, last in panels:
        title, rows = panel_rows(w, h, values, last)
        structure, transitions, feel, controls, confidence = values
        numbers = [r[0] for r in rows] + [0] * (6 - len(rows))
        labels = [r[1] for r in rows] + [(0, 0, 0, 0)] * (6 - len(rows))
        boxes = [r[2] for r in rows] + [(0, 0, 0, 0)] * (6 - len(rows))
        box_text = lambda bs: ", ".join("{ %s }" % ", ".join(map(str, b)) for b in bs)
        print("    { %d, %d, %s, %s, %s, %s, %s, %s, %d, { %s }, %d, { %s }, { { %s } }, { { %s } } }," % (
            w, h, c_string(structure), c_string(transitions), c_string(feel), c_string(controls),
            c_string(confidence), c_bool(last), panel_height(confidence, last), ", ".join(map(str, title)),
            len(rows), ", ".join(map(str, numbers)), box_text(labels), box_text(boxes)))
    print("};\n")

    print("struct ConfidenceGolden\n{\n    const char* word;\n    const char* shown;\n};\n")
    print("inline const ConfidenceGolden confidenceGoldens[] = {")
    for word in ["low", "LOW", " Low ", "", "medium", "Medium ", "MEDIUM", "high", " HIGH\t", "medium-high",
                 "high/medium", "mediumhigh", "very high", "highest", "med", "hi", "medium rare", "unknown"]:
        print("    { %s, %s }," % (c_string(word), c_string(confidence_display(word))))
    print("};\n")

    print("struct ControlsTextGolden\n{\n    std::array<float, 6> controls;\n    int mask;\n    bool fillsUsed, fillsOff;\n"
          "    const char* text;\n};\n")
    print("inline const ControlsTextGolden controlsTextGoldens[] = {")
    sets = [[5.0] * 6, [2.0, 8.5, 7.3, 0.0, 10.0, 4.0], [6.2, 4.7, 12.0, -1.0, 5.01, 0.0]]
    for c in sets:
        c = [f32(x) for x in c]
        for mask in (0, 1, 2, 3):
            for fills_used in (False, True):
                for fills_off in (False, True):
                    print("    { { %s }, %d, %s, %s, %s }," % (
                        ", ".join(x.hex() + "f" for x in c), mask, c_bool(fills_used), c_bool(fills_off),
                        c_string(controls_text(c, mask, fills_used, fills_off))))
    for mask in (4, 0xFC, 0xFF):
        c = [f32(x) for x in sets[1]]
        print("    { { %s }, %d, false, false, %s }," % (
            ", ".join(x.hex() + "f" for x in c), mask, c_string(controls_text(c, mask, False, False))))
    print("};")


if __name__ == "__main__":
    main()
