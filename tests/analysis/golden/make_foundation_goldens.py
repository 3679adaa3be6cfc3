#!/usr/bin/env python3
"""Independent reference for the rhythmic-foundation evidence bytes.

Written from the measurement rules and the byte layout alone, without the C++ code.
Python floats are IEEE doubles and every sum below runs in the same order as the
engine's, so the measured values agree to the last bit. Regenerate the header the
evidence tests include with:

    python3 tests/analysis/golden/make_foundation_goldens.py > tests/analysis/golden/FoundationGoldens.h
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_key_goldens import fingerprint_pcm, u64  # noqa: E402

INT32_MIN = -(1 << 31)


def to_micro_qn(a, rate, mbpm):
    assert 1 <= rate <= 384000 and 1 <= mbpm <= 1000000 and a <= 300 * rate
    return (a * mbpm * 50 + (3 * rate) // 2) // (3 * rate)


def millionths(x):
    return int(math.floor(max(x, 0.0) * 1000000.0 + 0.5))


def median(values):
    if not values:
        return 0.0
    return sorted(values)[len(values) // 2]


def coefficient(f, rate):
    return 1.0 - math.exp(-2.0 * math.pi * f / rate)


def audible(s):
    return abs(s) > 2147


# ---- the measurement ----------------------------------------------------------------

def frame_pass(rate, channels, samples, corners):
    """Per 20 ms frame: the sums of x^2 and of the filter differences, as RMS values."""
    frames = len(samples) // channels
    length = max(rate // 50, 1)
    coeff = [coefficient(f, rate) for f in corners]
    state = [[0.0] * len(corners) for _ in range(channels)]
    out = []
    last_active = 0
    for first in range(0, frames, length):
        last = min(first + length, frames)
        sums = [0.0, 0.0, 0.0]
        for i in range(first, last):
            for c in range(channels):
                s = samples[i * channels + c]
                if audible(s):
                    last_active = i + 1
                x = s * 2.0 ** -31
                y = state[c]
                for j in range(len(corners)):
                    y[j] += (x - y[j]) * coeff[j]
                sums[0] += x * x
                if len(corners) == 3:
                    d = y[1] - y[0]
                    sums[1] += d * d
                    h = x - y[2]
                    sums[2] += h * h
                else:
                    d = y[1] - y[0]
                    sums[1] += d * d
        n = float((last - first) * channels)
        out.append([math.sqrt(v / n) for v in sums])
    return out, last_active, length


def stats(frames, times, lo, hi):
    n = low = high = 0
    F = B = H = 0.0
    for k, fr in enumerate(frames):
        if lo <= times[k] < hi:
            n += 1
            low += fr["low"]
            high += fr["high"]
            F += fr["full"] * fr["full"]
            B += fr["band"] * fr["band"]
            H += fr["hi"] * fr["hi"]
    ratio = 0 if F < 1e-12 else int(math.floor(min(1000.0 * B / F, 1000.0) + 0.5))
    rms = int(math.floor(math.sqrt(B / max(n, 1)) * 1000000.0 + 0.5))
    bassless = high >= 4 and H >= 0.3 * F and F >= n * 0.003 * 0.003
    return dict(n=n, low=low, high=high, ratio=ratio, rms=rms, bassless=bassless)


PENDING = "foundation pending: requires two consecutive qualified two-beat slots"
LOWTEXT = "repeated LF attacks + band energy; not bass detection"
BASSLESS = "bassless repeated high-band rhythmic attacks"
HYSTERESIS = "hysteresis: retain foundation across one weak two-beat slot"
ABSENT = "foundation absent/uncertain: ordinary kick/snare withheld"


def measure(rate, channels, samples, mbpm, rhythm, end_policy, phase):
    frames_total = len(samples) // channels
    e = dict(rhythm=rhythm, end=end_policy, fp=fingerprint_pcm(rate, channels, samples),
             frames=frames_total, rate=rate, lastActive=0, lastActiveQn=0, detectedEnd=0,
             terminal=False, windows=[], silences=[], basis=[], probes=[], decisions=[],
             continuity=[], cbasis=[])
    if rhythm == 0 and end_policy == 0:
        return e
    raw, last_active, L = frame_pass(rate, channels, samples, [40, 180, 800])
    frames = []
    prev_b = prev_h = 0.0
    last_low = last_high = -100
    for k, (full, band, hi) in enumerate(raw):
        low = band > max(1.5 * prev_b, 0.002) and k - last_low >= 5
        high = hi > max(1.8 * prev_h, 0.003) and k - last_high >= 5
        if low:
            last_low = k
        if high:
            last_high = k
        prev_b, prev_h = band, hi
        frames.append(dict(full=full, band=band, hi=hi, low=low, high=high))
    times = [to_micro_qn(k * L, rate, mbpm) for k in range(len(frames))]

    e["lastActive"] = last_active
    e["lastActiveQn"] = to_micro_qn(last_active, rate, mbpm)
    S = to_micro_qn(frames_total, rate, mbpm)
    e["detectedEnd"] = S
    if end_policy == 1 and frames_total - last_active >= rate // 2:
        e["terminal"] = True
        tail = min(last_active + rate // 25, frames_total)
        q = -(-to_micro_qn(tail, rate, mbpm) // 3125)
        e["detectedEnd"] = 3125 if last_active == 0 else max(q, 1) * 3125
    if rhythm == 0:
        return e

    r = 0
    for i in range(frames_total + 1):
        active = i < frames_total and any(audible(samples[i * channels + c]) for c in range(channels))
        if active or i == frames_total:
            if i - r >= rate:
                start = 0 if r == 0 else to_micro_qn(r + rate // 25, rate, mbpm)
                end = to_micro_qn(i, rate, mbpm)
                if end > start:
                    e["silences"].append((start, end))
            r = i + 1

    established, qrun, wrun = False, 0, 0
    t = 0
    while t < S:
        st = stats(frames, times, max(t - 2000000, 0), min(t + 2000000, S))
        lowq = st["ratio"] >= 210 and st["rms"] >= 3000 and st["low"] >= 2
        if lowq or st["bassless"]:
            qrun += 1
            wrun = 0
            if qrun >= 2:
                established = True
            reason = (LOWTEXT if lowq else BASSLESS) if established else PENDING
        else:
            qrun = 0
            wrun += 1
            if wrun >= 2:
                established = False
            reason = HYSTERESIS if established else ABSENT
        e["windows"].append(dict(start=t, end=min(t + 2000000, S), bb=established, ratio=st["ratio"],
                                 rms=st["rms"], low=st["low"], high=st["high"], reason=reason))
        t += 2000000

    if rhythm in (2, 3):
        e["basis"] = [dict(w) for w in e["windows"]]
        n40 = mbpm * 40000 // 60000
        n80 = mbpm * 80000 // 60000
        b = (1000000 - phase % 1000000) % 1000000
        while b < S:
            p = dict(nearLow=False, nearHigh=False, recentLow=False, recentHigh=False)
            for k, fr in enumerate(frames):
                C = times[k]
                if b - n40 <= C <= b + n80:
                    p["nearLow"] |= fr["low"]
                    p["nearHigh"] |= fr["high"]
                if b - 1000000 <= C <= b + n80:
                    p["recentLow"] |= fr["low"]
                    p["recentHigh"] |= fr["high"]
            end = min(b + 2000000, S)
            st = stats(frames, times, b, end)
            p.update(start=b, end=end, ratio=st["ratio"], rms=st["rms"], low=st["low"], high=st["high"],
                     percussive=st["bassless"])
            e["probes"].append(p)
            b += 1000000
    return e


def measure_continuity(e, rate, channels, samples, mbpm, phase):
    assert e["rhythm"] == 3 and not e["continuity"]
    raw, _, L = frame_pass(rate, channels, samples, [40, 500])
    full = [f[0] for f in raw]
    band = [f[1] for f in raw]
    smooth = list(band)
    if len(band) >= 3:
        for i in range(1, len(band) - 1):
            smooth[i] = (band[i - 1] + band[i] + band[i + 1]) / 3.0
    S = to_micro_qn(e["frames"], rate, mbpm)
    times = [to_micro_qn(k * L, rate, mbpm) for k in range(len(raw))]
    h = (1000000 - phase % 1000000) % 1000000
    while h < S:
        fl, bl = [], []
        m, s1, s2 = 0, 0.0, 0.0
        for i, t in enumerate(times):
            if h <= t < min(S, h + 1000000):
                fl.append(full[i])
                bl.append(smooth[i])
            if h <= t < min(S, h + 4000000):
                m += 1
                s1 += smooth[i]
                s2 += smooth[i] * smooth[i]
        fr, br = millionths(median(fl)), millionths(median(bl))
        ratio = 0 if fr == 0 else int(min(float(br) * 1000.0 * float(br) / (float(fr) * float(fr)), 1000.0))
        mean = s1 / max(m, 1)
        mod = 0
        if mean > 1e-9:
            mod = int(min(math.sqrt(max(s2 / max(m, 1) - mean * mean, 0.0)) * 1000.0 / mean, 10000.0) + 0.5)
        e["continuity"].append(dict(start=h, end=min(S, h + 1000000), full=fr, band=br, ratio=ratio, mod=mod,
                                    refFull=0, refBand=0, positive=br >= 3000 and ratio >= 80 and mod >= 50,
                                    reduced=False, established=False, allowed=False, reason=""))
        h += 1000000


# ---- the canonical bytes -----------------------------------------------------------

def words(*vs):
    return b"".join(u64(int(v)) for v in vs)


def text(s):
    raw = s.encode("utf-8")
    return u64(len(raw)) + raw


def window_words(w):
    return words(w["start"], w["end"], w["bb"], w["ratio"], w["rms"], w["low"], w["high"])


def encode(e):
    if e["rhythm"] == 0 and e["end"] == 0:
        return b""
    out = text("live-audio-foundation-terminal-v1") + words(1)
    out += words(e["rhythm"], e["end"], e["fp"], e["frames"], e["rate"], e["lastActive"], e["lastActiveQn"],
                 e["detectedEnd"], e["terminal"])
    out += words(20, 40, 180, 800, 210, 3000, 2, 4, 300, 500, 40, 3125)
    out += words(len(e["windows"])) + b"".join(window_words(w) for w in e["windows"])
    out += words(len(e["silences"])) + b"".join(words(a, b) for a, b in e["silences"])
    if e["rhythm"] in (2, 3):
        out += text("live-foundation-return-v2") + words(2, 170, 3000, 2, 40000, 80000, 2)
        out += words(len(e["basis"])) + b"".join(window_words(w) for w in e["basis"])
        out += words(len(e["probes"]))
        for p in e["probes"]:
            out += words(p["start"], p["end"], p["ratio"], p["rms"], p["low"], p["high"], p["nearLow"],
                         p["nearHigh"], p["recentLow"], p["recentHigh"], p["percussive"])
        out += words(len(e["decisions"]))
        for d in e["decisions"]:
            out += words(d["at"], d["section"], d["phrase"], d["prev"], d["evidence"], d["allowed"]) + text(d["reason"])
    if e["rhythm"] == 3:
        out += text("live-foundation-continuity-v3") + words(3, 20, 40, 500, 3, 4, 3000, 80, 50, 65, 8, 30, 2, 750)
        out += words(len(e["cbasis"])) + b"".join(window_words(w) for w in e["cbasis"])
        out += words(len(e["continuity"]))
        for c in e["continuity"]:
            out += words(c["start"], c["end"], c["full"], c["band"], c["ratio"], c["mod"], c["refFull"],
                         c["refBand"], c["positive"], c["reduced"], c["established"], c["allowed"]) + text(c["reason"])
    return out


# ---- the fixtures (mirrored in FoundationEvidenceTest.cpp) -------------------------

def hand_record():
    """Every list holds one entry and every field a distinct value, so that a swapped or
    dropped field moves the bytes. Negative times check the two's complement words."""
    return dict(rhythm=3, end=1, fp=0x0123456789ABCDEF, frames=96000, rate=48000, lastActive=72001,
                lastActiveQn=3000042, detectedEnd=3046875, terminal=True,
                windows=[dict(start=0, end=2000000, bb=True, ratio=321, rms=4567, low=3, high=5,
                              reason="ignored by the bytes")],
                silences=[(-5, 4000000)],
                basis=[dict(start=0, end=1999999, bb=False, ratio=1000, rms=0, low=2, high=0, reason="")],
                probes=[dict(start=750000, end=2750000, ratio=170, rms=3000, low=2, high=4, nearLow=True,
                             nearHigh=False, recentLow=True, recentHigh=False, percussive=True)],
                decisions=[dict(at=-1, section=7, phrase=8, prev=True, evidence=False, allowed=True,
                                reason="r\u00e9")],
                continuity=[dict(start=1000000, end=1500000, full=11, band=12, ratio=13, mod=14, refFull=15,
                                 refBand=16, positive=True, reduced=False, established=True, allowed=False,
                                 reason="c")],
                cbasis=[dict(start=2000000, end=4000000, bb=True, ratio=1, rms=2, low=3, high=4, reason="x")])


GOLDEN_RATE = 8000
GOLDEN_CHANNELS = 2
GOLDEN_FRAMES = 28000
GOLDEN_BEAT_FRAMES = 4000  # 120 BPM at 8 kHz


def golden_pcm():
    """2 s of a 375 ms decaying 62.5 Hz square burst on every beat, a click on the right channel
    at each burst start and one full-scale negative sample, then 1.5 s of silence."""
    samples = []
    for i in range(GOLDEN_FRAMES):
        beat, j = divmod(i, GOLDEN_BEAT_FRAMES)
        left = right = 0
        if beat < 4 and j < 3000:
            level = (1 << 29) * (3000 - j) // 3000
            sign = 1 if (j // 64) % 2 == 0 else -1
            left = sign * level
            right = sign * (level // 2) + ((1 << 28) if j < 8 and j % 2 == 0 else 0)
        if i == 5:
            right = INT32_MIN
        samples += [left, right]
    return samples


GOLDEN_MBPM = 120000
GOLDEN_PHASE = 0


def hexu(v):
    return "0x%016xull" % v


def cxx_bytes(name, data):
    lines = ["inline constexpr uint8_t %s[] = {" % name]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    return lines


def main():
    samples = golden_pcm()
    e = measure(GOLDEN_RATE, GOLDEN_CHANNELS, samples, GOLDEN_MBPM, 3, 1, GOLDEN_PHASE)
    measure_continuity(e, GOLDEN_RATE, GOLDEN_CHANNELS, samples, GOLDEN_MBPM, GOLDEN_PHASE)

    out = ["#pragma once", "", "// Generated by tests/analysis/golden/make_foundation_goldens.py; do not edit.", "",
           "#include <cstdint>", "", "namespace foundationgoldens", "{"]
    out += cxx_bytes("handRecordBytes", encode(hand_record()))
    out.append("")
    out.append("// The measured golden capture, rhythm policy 3, end policy 1, with continuity.")
    out.append("inline constexpr uint64_t measuredFingerprint = %s;" % hexu(e["fp"]))
    out.append("inline constexpr uint64_t measuredLastActive = %d;" % e["lastActive"])
    out.append("inline constexpr int64_t measuredDetectedEnd = %d;" % e["detectedEnd"])
    out.append("inline constexpr const char* measuredReasons[] = {")
    out += ["    \"%s\"," % w["reason"] for w in e["windows"]]
    out.append("};")
    out += cxx_bytes("measuredBytes", encode(e))
    out.append("} // namespace foundationgoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
