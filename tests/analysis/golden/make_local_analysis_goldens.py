#!/usr/bin/env python3
"""Bit-exact reference for the local analysis, written from the measurement, energy,
labelling and feature rules alone, without the C++ code.

Every single-precision step is emulated: a float operation is done on Python's doubles and
rounded once to float32, which for +, -, x, / and sqrt of two floats is the same as the
float operation itself. Logarithms and exponentials come from the decimal module and are
correctly rounded. The songs are integer sample functions that the test computes the same
way. Regenerate with (about a minute):

    /usr/bin/python3 tests/analysis/golden/make_local_analysis_goldens.py > tests/analysis/golden/LocalAnalysisGoldens.h
"""

import math
import os
import struct
import sys
from decimal import Decimal, getcontext

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_key_goldens import fnv  # noqa: E402

getcontext().prec = 50


# ---- float32 -------------------------------------------------------------------------

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits32(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits32(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def bits64(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def next32(x, up):
    b = bits32(x)
    if x == 0.0:
        return from_bits32(1) if up else -from_bits32(1)
    return from_bits32(b + 1 if (x > 0) == up else b - 1)


def decimal_to_f32(d):
    """The float32 nearest to an exact decimal, ties to even."""
    c = f32(float(d))
    best = None
    for cand in (next32(c, False), c, next32(c, True)):
        dist = abs(Decimal(cand) - d)
        if best is None or dist < best[0] or (dist == best[0] and bits32(cand) % 2 == 0):
            best = (dist, cand)
    return best[1]


def log10_f32(x):
    """log10 of a positive float, correctly rounded to float32."""
    return decimal_to_f32(Decimal(x).log10())


def exp_double(x):
    """e^x correctly rounded to double (float() of a decimal rounds correctly)."""
    return float(Decimal(x).exp())


F = f32  # float literals
L_1E6 = F(0.000001)


def round_half_away(v):
    f = math.floor(v)
    return f + 1 if v - f >= 0.5 else f


def roundf(v):
    """roundf of a float: halves away from zero."""
    return int(math.copysign(round_half_away(abs(v)), v))


def clamp_unit(x):
    if math.isnan(x) or math.isinf(x) or x < 0.0:
        return 0.0
    return x if x < 1.0 else 1.0


# ---- the songs -------------------------------------------------------------------------
# Integer samples in the file's own depth. Per signal bar: a level, a noise share out of 8
# and whether the second half of every beat is at a quarter level. Channel 1 carries 7/8.

SONGS = [
    dict(name="stereo 44.1 kHz 16-bit at 120 BPM, last bar partial", rate=44100, channels=2, bits=16,
         bpm=120.0, frames=11 * 88200 + 40000, signal_bar=88200, half_period=200, beat=22050, seed=1,
         levels=[3000, 5000, 5200, 9000, 14000, 20000, 20500, 2000, 2500, 16000, 18000, 6000],
         noise=[1, 2, 2, 3, 5, 6, 6, 1, 1, 5, 6, 2], gate=[0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0],
         sensitivities=(5.0, 5.0, 5.0)),
    dict(name="mono 48 kHz 24-bit at 126 BPM, bars across the signal's", rate=48000, channels=1, bits=24,
         bpm=126.0, frames=10 * 91429 - 5000, signal_bar=90000, half_period=300, beat=22857, seed=2,
         levels=[400000, 900000, 1500000, 3000000, 5000000, 800000, 4000000, 6000000, 2000000, 700000],
         noise=[0, 1, 3, 4, 8, 2, 5, 7, 3, 1], gate=[1, 1, 0, 0, 1, 1, 0, 1, 0, 0],
         sensitivities=(2.0, 8.0, 9.0)),
    dict(name="quiet stereo 48 kHz 16-bit at 100 BPM", rate=48000, channels=2, bits=16,
         bpm=100.0, frames=8 * 115200, signal_bar=115200, half_period=150, beat=28800, seed=3,
         levels=[60, 120, 200, 280, 90, 250, 300, 150], noise=[2, 2, 3, 4, 1, 5, 6, 2],
         gate=[0, 1, 0, 1, 0, 1, 0, 1], sensitivities=(7.0, 3.0, 5.0)),
    dict(name="clipped stereo 44.1 kHz 16-bit at 140 BPM", rate=44100, channels=2, bits=16,
         bpm=140.0, frames=10 * 75600 + 12345, signal_bar=75600, half_period=100, beat=18900, seed=4,
         levels=[20000, 30000, 45000, 60000, 40000, 25000, 50000, 65000, 30000, 10000],
         noise=[3, 3, 4, 6, 2, 1, 5, 8, 3, 1], gate=[0, 0, 1, 1, 0, 0, 1, 1, 0, 0],
         sensitivities=(5.0, 10.0, 0.0)),
    dict(name="worker capture: stereo 48 kHz 24-bit at 120 BPM with a silent bar", rate=48000, channels=2,
         bits=24, bpm=120.0, frames=10 * 96000, signal_bar=96000, half_period=250, beat=24000, seed=5,
         levels=[1000000, 2000000, 0, 3500000, 5000000, 6500000, 6600000, 1500000, 4000000, 900000],
         noise=[1, 2, 0, 3, 5, 6, 6, 1, 4, 2], gate=[0, 1, 0, 1, 1, 0, 1, 0, 1, 0],
         sensitivities=(5.0, 5.0, 5.0)),
]

M32 = 0xFFFFFFFF


def noise16(t, c, seed):
    x = (t * 2654435761 + c * 0x9E3779B9 + seed * 0x85EBCA6B) & M32
    x ^= x >> 16
    x = (x * 0x85EBCA6B) & M32
    x ^= x >> 13
    x = (x * 0xC2B2AE35) & M32
    x ^= x >> 16
    return (x >> 16) - 32768


def song_sample(s, t, c):
    bar = min(t // s["signal_bar"], len(s["levels"]) - 1)
    level = s["levels"][bar]
    share = s["noise"][bar]
    low = level if (t // s["half_period"]) % 2 == 0 else -level
    n = (level * noise16(t, c, s["seed"])) >> 15
    v = ((8 - share) * low + share * n) >> 3
    if s["gate"][bar] and t % s["beat"] >= s["beat"] // 2:
        v >>= 2
    if c == 1:
        v -= v >> 3
    full = 1 << (s["bits"] - 1)
    return max(-full, min(full - 1, v))


# ---- measurement -----------------------------------------------------------------------

def bar_seconds(bpm, numerator=4, denominator=4):
    return 60.0 / bpm * numerator * (4.0 / denominator)


def measure(s, samples):
    rate = float(s["rate"])
    length = s["frames"]
    scale = float(1 << (s["bits"] - 1))
    read = min(s["channels"], 2)
    duration = length / rate
    bar_s = bar_seconds(s["bpm"])
    total = max(1, int(math.ceil(duration / bar_s)))
    assert total >= 5 and 5.0 * bar_s <= duration
    bar_frames = round_half_away(bar_s * rate)
    assert 1 <= bar_frames < length
    window = min(2048, max(128, round_half_away(rate * 0.012)))
    a = exp_double(-1130.9733552923256 / rate)
    one_minus_a = 1.0 - a

    # The reader's floats: the sample over full scale, exact in float.
    chans = [[v / scale for v in samples[c]] for c in range(read)]
    series = dict(barRms=[], lowRms=[], absFlux=[], envelopeFlux=[], brightness=[], frameCount=[])
    peak = 0.0

    for b in range(total):
        first = b * bar_frames
        if first >= length:
            for k in series:
                series[k].append(0 if k == "frameCount" else 0.0)
            continue
        n = min(length - first, bar_frames)
        y = sx = sy = sh = 0.0
        abs_flux = env_flux = 0.0
        w_abs = w_env = 0.0
        in_window = 0
        prev = None
        left = chans[0]
        right = chans[1] if read == 2 else None
        for t in range(first, first + n):
            x = (left[t] + right[t]) / 2.0 if right is not None else left[t] / 1.0
            y = x * one_minus_a + y * a
            h = x - y
            sx += x * x
            sy += y * y
            sh += h * h
            ax = f32(abs(x))
            if ax > peak:
                peak = ax
            w_abs += abs(x)
            w_env += abs(y)
            in_window += 1
            if in_window == window or t == first + n - 1:
                mean_abs = w_abs / in_window
                mean_env = w_env / in_window
                if prev is not None:
                    abs_flux += max(0.0, mean_abs - prev[0])
                    env_flux += max(0.0, mean_env - prev[1])
                prev = (mean_abs, mean_env)
                w_abs = w_env = 0.0
                in_window = 0
        rms = math.sqrt(sx / n)
        high = math.sqrt(sh / n)
        series["barRms"].append(f32(rms))
        series["lowRms"].append(f32(math.sqrt(sy / n)))
        series["absFlux"].append(f32(abs_flux))
        series["envelopeFlux"].append(f32(env_flux))
        series["brightness"].append(f32(high / max(rms, 0.000001)))
        series["frameCount"].append(n)

    return dict(series=series, peak=peak, total=total, bar_frames=bar_frames, duration=duration)


# ---- statistics, energy and labels -------------------------------------------------------

def percentile_index(n, p):
    return max(0, min(n - 1, roundf(f32(f32(n - 1) * F(p)))))


def sorted_percentile(ascending, p):
    return ascending[percentile_index(len(ascending), p)] if ascending else 0.0


def bar_energies(rms, ascending, p10, rng):
    n = F(max(len(rms), 1))
    out = []
    for v in rms:
        level = min(1.0, max(0.0, f32(f32(v - p10) / rng)))
        rank = sum(1 for u in ascending if u <= v)
        share = f32(F(rank) / n)  # the rank share first, then its weight
        out.append(clamp_unit(f32(f32(F(0.7) * level) + f32(F(0.3) * share))))
    return out


def unit_sensitivity(x):
    return min(1.0, max(0.0, f32(F(x) / F(10.0))))


def window_mean(e, lo, hi):
    n = len(e)
    start = max(0, min(n - 1, lo))
    end = min(n, hi) if hi >= start + 1 else start + 1
    total = 0.0
    for i in range(start, end):
        total += e[i]  # a mean: summed in double
    return f32(total / (end - start))


def classify_bars(e, sens):
    brk = f32(F(0.12) + f32(F(0.24) * unit_sensitivity(sens[0])))
    rise = f32(F(0.18) - f32(F(0.1) * unit_sensitivity(sens[1])))
    drop = f32(F(0.78) - f32(F(0.28) * unit_sensitivity(sens[2])))
    n = len(e)
    sections = []
    run = None  # [label, start, float sum]

    def close(end):
        if run is None or run[1] >= end:
            return
        length = F(max(1, end - run[1]))
        intensity = min(1.0, max(0.0, f32(run[2] / length)))
        sections.append(dict(type=run[0], start=run[1], end=end, intensity=intensity, cluster=len(sections)))

    for i in range(n):
        pos = f32(F(i + 1) / F(n))
        prev = window_mean(e, i - 2, i + 1)
        nxt = window_mean(e, i, i + 3)
        v = e[i]
        if i == 0 or (pos <= F(0.14) and v <= F(0.7)):
            label = "intro"
        elif i >= n - 2 or (pos >= F(0.88) and v <= F(0.7)):
            label = "outro"
        elif v <= brk and F(0.16) < pos < F(0.86):
            label = "break"
        elif f32(nxt - prev) >= rise and nxt >= F(0.45):
            label = "build"
        elif v >= drop:
            label = "drop"
        elif nxt > f32(f32(F(0.65) * rise) + v):
            label = "build"
        else:
            label = "verse"
        if run is not None and label == run[0]:
            run[2] = f32(run[2] + v)
        else:
            close(i)
            run = [label, i, v]
    close(n)
    return sections


def assign_missing(sections, label, highest):
    if any(s["type"] == label for s in sections):
        return
    chosen = None
    for s in sections[1:-1]:
        if s["type"] in ("drop", "break"):
            continue
        if chosen is None or (s["intensity"] > chosen["intensity"] if highest else s["intensity"] < chosen["intensity"]):
            chosen = s
    if chosen is not None:
        chosen["type"] = label


def enforce_labels(sections):
    sections[0]["type"] = "intro"
    sections[-1]["type"] = "outro"
    assign_missing(sections, "drop", True)
    assign_missing(sections, "break", False)
    if any(s["type"] == "build" for s in sections):
        return
    k = next((i for i in range(1, len(sections)) if sections[i]["type"] == "drop"), None)
    if k is None:
        return
    if k > 1:
        sections[k - 1]["type"] = "build"
    elif 2 < len(sections) - 1:
        sections[2]["type"] = "build"


def merge_adjacent(sections):
    out = [dict(sections[0])]
    for s in sections[1:]:
        last = out[-1]
        if last["type"] == s["type"] and last["end"] == s["start"]:
            la, lb = last["end"] - last["start"], s["end"] - s["start"]
            weighted = la * last["intensity"] + lb * s["intensity"]  # a mean: in double
            last["intensity"] = clamp_unit(f32(weighted / max(1, la + lb)))
            last["end"] = s["end"]
        else:
            out.append(dict(s))
    for i, s in enumerate(out):
        s["cluster"] = i
    return out


# ---- features ------------------------------------------------------------------------------

def normalize(series, floor):
    clean = [0.0 if (math.isnan(v) or math.isinf(v) or v < 0.0) else v for v in series]
    srt = sorted(clean)
    lo = max(srt[percentile_index(len(srt), 0.1)], floor)
    hi = srt[percentile_index(len(srt), 0.95)]
    span = f32(max(hi, f32(lo + L_1E6)) - lo)
    return [clamp_unit(f32(f32(v - lo) / span)) for v in clean]


def relative_level(x, reference):
    if math.isnan(x) or math.isinf(x):
        x = 0.0
    top = f32(f32(F(20.0) * log10_f32(max(x, L_1E6))) + F(72.0))
    bottom = max(f32(f32(F(20.0) * log10_f32(max(reference, F(0.00001)))) + F(72.0)), F(1.0))
    return clamp_unit(f32(top / bottom))


def bar_features(s, bar_frames, fallback, low_confidence):
    nr = normalize(s["barRms"], 0.0)
    nl = normalize(s["lowRms"], 0.0)
    nf = normalize(s["absFlux"], 0.0)
    ne = normalize(s["envelopeFlux"], 0.0)
    nb = normalize(s["brightness"], 0.0)
    out = []
    for i in range(len(nr)):
        frames = s["frameCount"][i]
        c = clamp_unit(f32(F(frames) / F(bar_frames)))
        lr = relative_level(s["barRms"][i], F(0.18))
        ll = relative_level(s["lowRms"][i], F(0.08))
        voiced = frames > 0 and s["barRms"][i] > L_1E6
        full = clamp_unit(f32(f32(f32(F(0.58) * nr[i]) + f32(F(0.42) * lr)) * c))
        act = clamp_unit(f32(f32(f32(F(0.76) * nf[i]) + f32(F(0.24) * full)) * c))
        low = clamp_unit(f32(f32(f32(f32(F(0.6) * ne[i]) + f32(F(0.2) * nl[i])) + f32(F(0.2) * ll)) * c))
        dens = clamp_unit(f32(f32(f32(F(0.48) * full) + f32(F(0.34) * act)) + f32(F(0.18) * low)))
        tex = clamp_unit(f32(f32(f32(F(0.52) * nb[i]) + f32(F(0.26) * full)) + f32(F(0.22) * act)))
        conf = f32(F(0.46) * c)
        conf = f32(conf + (F(0.28) if voiced else 0.0))
        conf = f32(conf + (0.0 if fallback else F(0.14)))
        conf = clamp_unit(f32(conf + (F(0.02) if low_confidence else F(0.12))))
        out.append(dict(fullness=full, activity=act, lowPulse=low, density=dens, texture=tex, confidence=conf,
                        hasAudio=voiced))
    return out


def analyse(s):
    samples = [[song_sample(s, t, c) for t in range(s["frames"])] for c in range(s["channels"])]
    m = measure(s, samples)
    series, peak = m["series"], m["peak"]
    rms = series["barRms"]
    result = dict(duration=m["duration"], totalBars=m["total"], barFrames=m["bar_frames"], series=series,
                  peak=peak, quiet=2 if peak < F(0.01) else 1, nearFull=2 if peak >= F(0.995) else 1,
                  readIncomplete=1)
    peak_rms = max(rms)
    total = 0.0
    for v in rms:
        total = f32(total + v)
    mean_rms = f32(total / F(max(len(rms), 1)))
    assert not (peak_rms < F(0.000003) or mean_rms < L_1E6), "a song must pass the energy gate"

    srt = sorted(rms)
    p10, p50, p95 = (sorted_percentile(srt, p) for p in (0.1, 0.5, 0.95))
    rng = max(f32(p95 - p10), L_1E6)
    floor = max(f32(p50 * F(0.08)), F(0.0005))
    result.update(median=p50, range=rng, lowDynamics=2 if rng < floor else 1)

    if peak < F(0.01):
        warning = "Quiet capture; using relative energy normalization."
    elif peak >= F(0.995):
        warning = "Clipped or heavily limited capture; using rank-weighted energy normalization."
    elif rng < floor:
        warning = "Low internal dynamics; using conservative section confidence."
    else:
        warning = ""
    low_confidence = warning != ""

    energy = bar_energies(rms, srt, p10, rng)
    sections = classify_bars(energy, s["sensitivities"])
    assert sections, "a song must give sections"
    enforce_labels(sections)
    sections = merge_adjacent(sections)

    summary = "Local analysis complete: %d bars, %d segments, peak RMS %.5f, peak level %.3f, noise floor %.5f" % (
        m["total"], len(sections), peak_rms, peak, p10)
    if warning:
        summary += ", warning: " + warning
    summary += "."

    result.update(energy=energy, sections=sections, warning=warning, lowConfidence=low_confidence,
                  summary=summary, features=bar_features(series, m["bar_frames"], False, low_confidence))

    # The decoded PCM's fingerprint: samples left-justified in 32 bits, interleaved.
    shift = 32 - s["bits"]
    body = bytearray()
    for t in range(s["frames"]):
        for c in range(s["channels"]):
            body += struct.pack("<i", samples[c][t] << shift)
    result["dataHash"] = pcm_fingerprint(s["rate"], s["channels"], s["frames"], bytes(body))
    return result


def pcm_fingerprint(rate, channels, frames, body):
    head = struct.pack("<Q", 13) + b"live-pcm32-v1" + struct.pack("<QQQ", rate, channels, frames)
    return fnv(body, fnv(head))


# ---- relativeLevel on a wide sample, and exactExp ------------------------------------------

LEVEL_SAMPLES = 60000  # per reference
LEVEL_FROM, LEVEL_TO = bits32(F(1e-7)), bits32(F(1.5))
# Inputs where the C library's float log10 gives another level.
LEVEL_ROWS = [(0x3983B1FD, 0.18), (0x3997F2CE, 0.18), (0x3A05F2FD, 0.18), (0x3AEC22D2, 0.18),
              (0x3A20F132, 0.08), (0x00000000, 0.18), (0x80000000, 0.18), (0x7FC00000, 0.18),
              (0x7F800000, 0.18), (0x00000001, 0.08), (bits32(F(0.000001)), 0.18), (bits32(F(0.18)), 0.18),
              (bits32(F(0.08)), 0.08), (bits32(F(0.018)), 0.18), (bits32(F(1.0)), 0.18)]


def level_inputs():
    span = LEVEL_TO - LEVEL_FROM
    return [LEVEL_FROM + (i * span) // (LEVEL_SAMPLES - 1) for i in range(LEVEL_SAMPLES)]


def level_hash():
    out = bytearray()
    for reference in (0.18, 0.08):
        for b in level_inputs():
            out += struct.pack("<I", bits32(relative_level(from_bits32(b), F(reference))))
    return fnv(bytes(out))


EXP_RATES = [1, 2, 7, 324, 447, 554, 696, 791, 973, 1128, 1359, 1458, 1997, 2056, 8000, 11025, 22050, 44100,
             48000, 88200, 96000, 192000, 384000]
EXP_OTHER = [-700.0, -20.0, -1.5, -0.5, -1e-10, 0.0, 1e-300, 0.5, 1.0, 2.5, 10.0, 100.0, 700.0]


def exp_rows():
    rows = []
    for rate in EXP_RATES:
        rows.append((-1130.9733552923256 / rate, "local low-pass at %d Hz" % rate))
        for corner in (40.0, 180.0, 500.0, 800.0):
            rows.append((-2.0 * math.pi * corner / rate, "%g Hz one-pole at %d Hz" % (corner, rate)))
    rows += [(x, "e^%r" % x) for x in EXP_OTHER]
    return [(bits64(x), bits64(exp_double(x)), note) for x, note in rows]


# ---- output --------------------------------------------------------------------------------

def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ints(values):
    return "{ " + ", ".join(str(v) for v in values) + " }"


def main():
    print("#pragma once")
    print()
    print("// Generated by tests/analysis/golden/make_local_analysis_goldens.py; do not edit.")
    print("// Floats are IEEE bit patterns.")
    print()
    print("#include <cstdint>")
    print("#include <vector>")
    print()
    print("namespace localgoldens")
    print("{")
    print("struct Song")
    print("{")
    print("    const char* name;")
    print("    double rate;")
    print("    int channels, bits;")
    print("    double bpm;")
    print("    int64_t frames, signalBar, halfPeriod, beat;")
    print("    uint32_t seed;")
    print("    std::vector<int> levels, noise, gate;")
    print("    float sensitivities[3];")
    print("};")
    print()
    print("struct Bar")
    print("{")
    print("    uint32_t barRms, lowRms, absFlux, envelopeFlux, brightness;")
    print("    int32_t frameCount;")
    print("    uint32_t energy;")
    print("    uint32_t fullness, activity, lowPulse, density, texture, confidence;")
    print("    bool hasAudio;")
    print("};")
    print()
    print("struct Section")
    print("{")
    print("    const char* type;")
    print("    int32_t start, end;")
    print("    uint32_t intensity;")
    print("    int32_t cluster;")
    print("};")
    print()
    print("struct Expected")
    print("{")
    print("    Song song;")
    print("    uint64_t durationSeconds;")
    print("    int32_t totalBars;")
    print("    int64_t barFrames;")
    print("    uint32_t peakMono, medianRms, robustRange;")
    print("    uint8_t quiet, nearFullScalePeak, lowDynamicRange, readIncomplete;")
    print("    bool lowConfidence;")
    print("    const char* warning;")
    print("    const char* summary;")
    print("    uint64_t dataHash;")
    print("    std::vector<Section> sections;")
    print("    std::vector<Bar> bars;")
    print("};")
    print()
    print("inline const std::vector<Expected> songs {")
    for s in SONGS:
        sys.stderr.write("song: %s\n" % s["name"])
        r = analyse(s)
        print("    { { %s, %d.0, %d, %d, %r, %d, %d, %d, %d, %du," % (
            cstr(s["name"]), s["rate"], s["channels"], s["bits"], s["bpm"], s["frames"], s["signal_bar"],
            s["half_period"], s["beat"], s["seed"]))
        print("        %s," % ints(s["levels"]))
        print("        %s, %s," % (ints(s["noise"]), ints(s["gate"])))
        print("        { %s } }," % ", ".join("%.1ff" % v for v in s["sensitivities"]))
        print("      0x%016xull, %d, %d, 0x%08xu, 0x%08xu, 0x%08xu, %d, %d, %d, %d, %s," % (
            bits64(r["duration"]), r["totalBars"], r["barFrames"], bits32(r["peak"]), bits32(r["median"]),
            bits32(r["range"]), r["quiet"], r["nearFull"], r["lowDynamics"], r["readIncomplete"],
            "true" if r["lowConfidence"] else "false"))
        print("      %s," % cstr(r["warning"]))
        print("      %s," % cstr(r["summary"]))
        print("      0x%016xull," % r["dataHash"])
        print("      {")
        for x in r["sections"]:
            print("          { %s, %d, %d, 0x%08xu, %d }," % (cstr(x["type"]), x["start"], x["end"],
                                                            bits32(x["intensity"]), x["cluster"]))
        print("      },")
        print("      {")
        se = r["series"]
        for i, f in enumerate(r["features"]):
            print("          { 0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu, %d, 0x%08xu, "
                  "0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu, 0x%08xu, %s }," % (
                      bits32(se["barRms"][i]), bits32(se["lowRms"][i]), bits32(se["absFlux"][i]),
                      bits32(se["envelopeFlux"][i]), bits32(se["brightness"][i]), se["frameCount"][i],
                      bits32(r["energy"][i]), bits32(f["fullness"]), bits32(f["activity"]), bits32(f["lowPulse"]),
                      bits32(f["density"]), bits32(f["texture"]), bits32(f["confidence"]),
                      "true" if f["hasAudio"] else "false"))
        print("      } },")
    print("};")
    print()
    sys.stderr.write("relativeLevel\n")
    print("// relativeLevel (x, 0.18) and then (x, 0.08) for x of the bit patterns")
    print("// levelFrom + i (levelTo - levelFrom) / (levelSamples - 1): FNV-1a over the results'")
    print("// four little-endian bytes each.")
    print("inline constexpr int levelSamples = %d;" % LEVEL_SAMPLES)
    print("inline constexpr uint32_t levelFrom = 0x%08xu, levelTo = 0x%08xu;" % (LEVEL_FROM, LEVEL_TO))
    print("inline constexpr uint64_t levelHash = 0x%016xull;" % level_hash())
    print()
    print("struct LevelRow")
    print("{")
    print("    uint32_t x;")
    print("    float reference;")
    print("    uint32_t level;")
    print("};")
    print()
    print("inline const std::vector<LevelRow> levelRows {")
    for b, reference in LEVEL_ROWS:
        print("    { 0x%08xu, %rf, 0x%08xu }," % (b, reference, bits32(relative_level(from_bits32(b), F(reference)))))
    print("};")
    print()
    print("struct ExpRow")
    print("{")
    print("    uint64_t x, e;")
    print("};")
    print()
    print("inline const std::vector<ExpRow> expRows {")
    for x, e, note in exp_rows():
        print("    { 0x%016xull, 0x%016xull }, // %s" % (x, e, note))
    print("};")
    print("} // namespace localgoldens")


if __name__ == "__main__":
    main()
