#!/usr/bin/env python3
"""Independent reference for the rhythmic-foundation evidence bytes.

Written from the measurement rules, the decision rules and the byte layout alone, without
the C++ code.
Python floats are IEEE doubles and every sum below runs in the same order as the
engine's, so the measured values agree to the last bit. Regenerate the header the
evidence tests include with:

    python3 tests/analysis/golden/make_foundation_goldens.py > tests/analysis/golden/FoundationGoldens.h
"""

import copy
import math
import os
import struct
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


# ---- the decisions on a song plan ---------------------------------------------------

class Refused(Exception):
    pass


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1]


def first_holding(rows, t):
    return next((r for r in rows if r["window"][0] <= t < r["window"][1]), None)


def probe_qualifies(p, require_attack, near):
    low_flag = p["nearLow"] if near else p["recentLow"]
    high_flag = p["nearHigh"] if near else p["recentHigh"]
    low = (p["ratio"] >= (210 if near else 170) and p["rms"] >= 3000 and p["low"] >= 2
           and (not require_attack or low_flag))
    return low or (p["percussive"] and (not require_attack or high_flag))


def is_active(plan, e, t):
    """Whether an active groove span holds t: any time without evidence, else a run of
    backbeat windows (merged with the audible groove holds when there are any)."""
    if e["rhythm"] == 0:
        return True
    if not plan["holds"]:
        return any(w["bb"] and w["start"] <= t < w["end"] for w in e["windows"])
    spans = [(w["start"], min(w["end"], plan["musicalEnd"])) for w in e["windows"] if w["bb"]] + plan["holds"]
    return any(a <= t < b for a, b in spans)


def revise(basis, overrides, error, reason):
    times = sorted(set([w["start"] for w in basis] + [w["end"] for w in basis]
                       + [r[0] for r in overrides] + [r[1] for r in overrides]))
    out = []
    for a, b in zip(times, times[1:]):
        src = next((w for w in basis if w["start"] <= a < w["end"]), None)
        if src is None:
            raise Refused(error)
        piece = dict(src, start=a, end=b)
        if any(r[0] <= a and r[1] >= b for r in overrides):
            if not src["bb"]:
                piece["reason"] = reason
            piece["bb"] = True
        out.append(piece)
    return out


R_INITIAL = "return-v2: initial guitar/uncertain entry retains exact V1 confirmation"
R_SILENCE = "return-v2: confirmed/planned silence; no return"
R_V1 = "return-v2: existing V1 permission retained"
R_CONTEXT = "return-v2: quiet/break, missing alignment, fallback or uncertain active-section context"
R_REENTRY = ("return-v2: established groove + current repeated attacks; return on musical beat without startup "
             "confirmation")
R_NOFRESH = "return-v2: no fresh qualifying return attacks; time alone cannot restart groove"
R_SUSTAINED = "return-v2: sustained current rhythmic support; retain reentered groove"
R_HOLD = "return-v2: short-gap hold, no new startup delay"
R_EXPIRED = "return-v2: rhythmic support absent beyond two-beat hold; stop override"
R_OVERRIDE = "return-v2: prior established groove and current rhythmic evidence; beat-level reentry/hold"


def decide_returns(plan, e):
    if not (e["rhythm"] == 2 and e["basis"] and not e["decisions"]):
        raise Refused("Return policy requires measured V2 basis exactly once")
    end = plan["musicalEnd"]
    first = next((w["start"] for w in e["basis"] if w["bb"]), None)
    override, hold, hold_start = False, False, 0
    ranges = []
    for p in e["probes"]:
        at = p["start"]
        if at >= end:
            break
        section = first_holding(plan["sections"], at)
        phrase = first_holding(plan["phrases"], at)
        previously = first is not None and at >= first
        basis = next((w for w in e["basis"] if w["start"] <= at < w["end"]), None)
        terminal = basis is not None and basis["bb"]
        context = (plan["gridSource"] != 2 and not plan["structureFallback"] and plan["tempoSource"] != 2
                   and plan["meterSource"] != 2 and section is not None and section["type"] != "break"
                   and section["intensity"] >= f32(0.45) and section["confidence"] >= f32(0.5))
        beat = (at, min(at + 1000000, end))
        silence = any(overlaps(z, beat) for z in plan["silence"])
        evidence = probe_qualifies(p, True, False)
        sustained = terminal or probe_qualifies(p, False, False)
        if not previously:
            override = False
            reason, allowed = R_INITIAL, terminal and not silence
        elif silence:
            override = hold = False
            reason, allowed = R_SILENCE, False
        elif terminal and not override:
            reason, allowed = R_V1, True
        elif not context:
            override = hold = False
            reason, allowed = R_CONTEXT, terminal
        elif not override and evidence:
            override, hold = True, False
            reason, allowed = R_REENTRY, True
        elif not override:
            reason, allowed = R_NOFRESH, False
        elif sustained:
            hold = False
            reason, allowed = R_SUSTAINED, True
        else:
            if not hold:
                hold, hold_start = True, at
            if at - hold_start < 2000000:
                reason, allowed = R_HOLD, True
            else:
                override = False
                reason, allowed = R_EXPIRED, False
        if override and not silence:
            ranges.append(beat)
        e["decisions"].append(dict(at=at, section=section["id"] if section else 0, phrase=phrase["id"] if phrase else 0,
                                   prev=previously, evidence=evidence, allowed=allowed, reason=reason))
    e["windows"] = revise(e["basis"], ranges, "Return decision outside original capture evidence", R_OVERRIDE)


C_SILENCE = "continuity-v3: confirmed/planned silence"
C_INITIAL = "continuity-v3: conservative initial entry or unknown analysis/tempo/meter; V2 retained"
C_SHORT = "continuity-v3: short measured reduction, one-beat hold"
C_SUSTAINED = "continuity-v3: sustained full+band reduction or empty unmodulated band; no continuity override"
C_ESTABLISHED = ("continuity-v3: established groove, sustained modulated band energy; sparse attacks/section label "
                 "cannot mute")
C_UNCERTAIN = "continuity-v3: uncertain onset/modulation alone is not a break; established context retained"
C_OVERRIDE = "continuity-v3: sustained rhythmic context, not strict onset counting"


def decide_continuity(plan, e):
    if not (e["rhythm"] == 3 and e["continuity"]):
        raise Refused("Missing measured continuity")
    end = plan["musicalEnd"]
    e["cbasis"] = copy.deepcopy(e["windows"])
    ref_set, ref_full, ref_band = False, 0, 0
    override, hold, hold_start = False, False, 0
    ranges = []
    for w in e["continuity"]:
        s = w["start"]
        if s >= end:
            break
        section = first_holding(plan["sections"], s)
        active = is_active(plan, e, s)
        silence = any(overlaps(z, (w["start"], w["end"])) for z in plan["silence"])
        context = (not plan["structureFallback"] and section is not None and section["confidence"] >= f32(0.5)
                   and plan["tempoSource"] != 2 and plan["meterSource"] != 2)
        if active and w["positive"] and context and section["type"] != "break":
            if ref_set:
                ref_full = (ref_full * 7 + w["full"]) // 8
                ref_band = (ref_band * 7 + w["band"]) // 8
            else:
                ref_full, ref_band = w["full"], w["band"]
            ref_set, override, hold = True, True, False
        w.update(refFull=ref_full, refBand=ref_band, established=ref_set)
        dropped = ref_set and w["full"] * 100 < ref_full * 65 and w["band"] * 100 < ref_band * 65
        empty = w["band"] < 3000 and w["mod"] < 40
        weak = w["mod"] < 30 and s + 4000000 <= end
        w["reduced"] = dropped or empty or weak
        if silence:
            override = hold = False
            reason = C_SILENCE
        elif not ref_set or not context:
            override = False
            reason = C_INITIAL
        elif w["reduced"]:
            if not hold:
                hold, hold_start = True, s
            if s - hold_start >= 1000000:
                override = False
            reason = C_SHORT if override else C_SUSTAINED
        elif w["positive"]:
            override, hold = True, False
            reason = C_ESTABLISHED
        else:
            reason = C_UNCERTAIN
        w["reason"] = reason
        w["allowed"] = not silence and (active or override)
        if override and not silence:
            ranges.append((s, min(w["end"], end)))
    e["windows"] = revise(copy.deepcopy(e["windows"]), ranges, "Continuity outside capture", C_OVERRIDE)


def decide(plan, e):
    """The stage's order: return-v2 decisions under policy byte 2, then continuity-v3."""
    if e["rhythm"] == 2:
        decide_returns(plan, e)
    elif e["rhythm"] == 3:
        e["rhythm"] = 2
        decide_returns(plan, e)
        e["rhythm"] = 3
        decide_continuity(plan, e)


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


# ---- the decision fixture (built from these lists in FoundationDecisionsTest.cpp) --------

M = 1000000
DECISION_END = 28 * M


def decision_plan():
    """Seven one-bar phrases at 120 BPM: intro, verse, break, a three-bar drop, an outro just
    below the return intensity; planned silence in the verse and at the end."""
    sections = [(1, "intro", 0.5, 0.8, 0, 4), (2, "verse", 0.7, 0.8, 4, 8), (3, "break", 0.2, 0.9, 8, 12),
                (4, "drop", 0.9, 0.8, 12, 24), (5, "outro", 0.44, 0.8, 24, 28)]
    return dict(musicalEnd=DECISION_END, gridSource=0, structureFallback=False, tempoSource=0, meterSource=0,
                sections=[dict(id=i, type=t, intensity=f32(a), confidence=f32(c), window=(b0 * M, b1 * M))
                          for i, t, a, c, b0, b1 in sections],
                phrases=[dict(id=k + 1, window=(4 * k * M, 4 * (k + 1) * M)) for k in range(7)],
                silence=[(5900000, 6 * M), (27800000, DECISION_END)], holds=[])


# Two-beat basis windows over the 29-beat capture: backbeat, reason.
BASIS = [(False, PENDING), (True, LOWTEXT), (True, LOWTEXT), (True, BASSLESS), (True, HYSTERESIS),
         (False, ABSENT), (False, PENDING), (True, LOWTEXT), (True, LOWTEXT), (False, ABSENT), (False, ABSENT),
         (False, ABSENT), (True, BASSLESS), (False, ABSENT), (False, ABSENT)]

# Probe kinds: evidence (L, P), support without a recent attack (l, p), nothing (-), and one
# permille (x) or one millionth (r) short of the low-band rule.
PROBE_KINDS = dict(
    L=dict(ratio=200, rms=4000, low=3, high=1, nearLow=True, nearHigh=False, recentLow=True, recentHigh=False,
           percussive=False),
    l=dict(ratio=180, rms=3500, low=2, high=0, nearLow=False, nearHigh=False, recentLow=False, recentHigh=False,
           percussive=False),
    P=dict(ratio=90, rms=1500, low=0, high=5, nearLow=False, nearHigh=True, recentLow=False, recentHigh=True,
           percussive=True),
    p=dict(ratio=80, rms=1200, low=1, high=4, nearLow=False, nearHigh=False, recentLow=True, recentHigh=False,
           percussive=True),
    x=dict(ratio=169, rms=3000, low=2, high=1, nearLow=True, nearHigh=False, recentLow=True, recentHigh=False,
           percussive=False),
    r=dict(ratio=170, rms=2999, low=2, high=0, nearLow=True, nearHigh=False, recentLow=True, recentHigh=False,
           percussive=False),
)
PROBE_KINDS["-"] = dict(ratio=100, rms=1000, low=0, high=0, nearLow=False, nearHigh=False, recentLow=False,
                        recentHigh=False, percussive=False)
PROBES = "L--L---l--LPxP-r---lrx-p-LLLL"

# Per beat from 750,000: full RMS, band RMS, modulation (millionths, millionths, permille).
# The beat at 10,750,000 lies just below 65 % of the reference in both levels.
CONTINUITY = [(20000, 8000, 100), (21000, 8200, 110), (20000, 8000, 100), (28000, 12000, 140),
              (20000, 2900, 35), (28000, 12000, 150), (20000, 4000, 45), (22000, 5000, 25),
              (30000, 12000, 200), (10000, 4000, 60), (14218, 5809, 55), (20000, 2800, 45),
              (24000, 10000, 120), (26000, 11000, 150), (12000, 5000, 80), (15000, 2000, 30),
              (20000, 4000, 45), (25000, 10000, 100), (25500, 10200, 105), (24500, 9800, 95),
              (26000, 10500, 110), (25000, 10000, 100), (24000, 9500, 90), (20000, 4000, 45),
              (25000, 10000, 100), (22000, 5000, 20), (21000, 2500, 20), (20000, 8000, 100), (5000, 1000, 10)]

DECISION_CAPTURE_END = 29 * M
DECISION_FIRST_BEAT = 750000


def band_ratio(full, band):
    return 0 if full == 0 else int(min(float(band) * 1000.0 * float(band) / (float(full) * float(full)), 1000.0))


def decision_evidence(rhythm):
    e = dict(rhythm=rhythm, end=1, fp=0x0123456789ABCDEF, frames=696000, rate=48000, lastActive=690000,
             lastActiveQn=28750000, detectedEnd=DECISION_CAPTURE_END, terminal=False, windows=[], silences=[],
             basis=[], probes=[], decisions=[], continuity=[], cbasis=[])
    for k, (bb, reason) in enumerate(BASIS):
        start = 2 * k * M
        e["basis"].append(dict(start=start, end=min(start + 2 * M, DECISION_CAPTURE_END), bb=bb, ratio=100 + 50 * k,
                               rms=1000 * k, low=k % 4, high=(k + 1) % 5, reason=reason))
    e["windows"] = copy.deepcopy(e["basis"])
    assert len(PROBES) == len(CONTINUITY) == 29
    for k, kind in enumerate(PROBES):
        b = DECISION_FIRST_BEAT + k * M
        e["probes"].append(dict(PROBE_KINDS[kind], start=b, end=min(b + 2 * M, DECISION_CAPTURE_END)))
    if rhythm == 3:
        for k, (full, band, mod) in enumerate(CONTINUITY):
            h = DECISION_FIRST_BEAT + k * M
            ratio = band_ratio(full, band)
            e["continuity"].append(dict(start=h, end=min(h + M, DECISION_CAPTURE_END), full=full, band=band,
                                        ratio=ratio, mod=mod, refFull=0, refBand=0,
                                        positive=band >= 3000 and ratio >= 80 and mod >= 50, reduced=False,
                                        established=False, allowed=False, reason=""))
    return e


def cxx_text(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def cxx_bool(v):
    return "true" if v else "false"


def cxx_windows(name, windows):
    out = ["inline const Window %s[] = {" % name]
    for w in windows:
        out.append("    {%d, %d, %s, %d, %d, %d, %d, %s}," % (w["start"], w["end"], cxx_bool(w["bb"]), w["ratio"],
                                                           w["rms"], w["low"], w["high"], cxx_text(w["reason"])))
    out.append("};")
    return out


DECISION_TYPES = """// The decision fixture: a small plan and the evidence its decisions work on.
struct Window
{
    int64_t start, end;
    bool backbeat;
    uint32_t lowRatio, lowRms, lowAttacks, highAttacks;
    const char* reason;
};

struct Probe
{
    int64_t start, end;
    uint32_t lowRatio, lowRms, lowAttacks, highAttacks;
    bool nearLow, nearHigh, recentLow, recentHigh, percussive;
};

struct Continuity
{
    int64_t start, end;
    uint32_t full, band, ratio, modulation, referenceFull, referenceBand;
    bool positive, reduced, established, allowed;
    const char* reason;
};

struct Section
{
    uint64_t id;
    const char* type;
    float intensity, confidence;
    int64_t start, end;
};

struct Decision
{
    int64_t at;
    uint64_t section, phrase;
    bool previouslyEstablished, evidence, allowed;
    const char* reason;
};
""".split("\n")


def emit_decisions():
    plan = decision_plan()
    out = list(DECISION_TYPES)
    out.append("inline constexpr int64_t decisionMusicalEnd = %d;" % plan["musicalEnd"])
    out.append("inline constexpr uint8_t decisionGridSource = %d;" % plan["gridSource"])
    out.append("inline const Section decisionSections[] = {")
    for sec in plan["sections"]:
        out.append("    {%d, %s, %.9gf, %.9gf, %d, %d}," % (sec["id"], cxx_text(sec["type"]), sec["intensity"],
                                                         sec["confidence"], sec["window"][0], sec["window"][1]))
    out.append("};")
    out.append("inline constexpr int64_t decisionPhrases[][2] = {" +
               ", ".join("{%d, %d}" % p["window"] for p in plan["phrases"]) + "};")
    out.append("inline constexpr int64_t decisionSilence[][2] = {" +
               ", ".join("{%d, %d}" % r for r in plan["silence"]) + "};")

    measured = decision_evidence(3)
    out.append("inline constexpr uint64_t decisionFingerprint = %s;" % hexu(measured["fp"]))
    out.append("inline constexpr uint64_t decisionCaptureFrames = %d;" % measured["frames"])
    out.append("inline constexpr uint32_t decisionSampleRate = %d;" % measured["rate"])
    out.append("inline constexpr uint64_t decisionLastActive = %d;" % measured["lastActive"])
    out.append("inline constexpr int64_t decisionLastActiveMicroQn = %d;" % measured["lastActiveQn"])
    out.append("inline constexpr int64_t decisionDetectedEnd = %d;" % measured["detectedEnd"])
    out += cxx_windows("decisionBasis", measured["basis"])
    out.append("inline const Probe decisionProbes[] = {")
    for p in measured["probes"]:
        out.append("    {%d, %d, %d, %d, %d, %d, %s, %s, %s, %s, %s}," % (
            p["start"], p["end"], p["ratio"], p["rms"], p["low"], p["high"], cxx_bool(p["nearLow"]),
            cxx_bool(p["nearHigh"]), cxx_bool(p["recentLow"]), cxx_bool(p["recentHigh"]), cxx_bool(p["percussive"])))
    out.append("};")

    def continuity_rows(name, rows):
        lines = ["inline const Continuity %s[] = {" % name]
        for c in rows:
            lines.append("    {%d, %d, %d, %d, %d, %d, %d, %d, %s, %s, %s, %s, %s}," % (
                c["start"], c["end"], c["full"], c["band"], c["ratio"], c["mod"], c["refFull"], c["refBand"],
                cxx_bool(c["positive"]), cxx_bool(c["reduced"]), cxx_bool(c["established"]), cxx_bool(c["allowed"]),
                cxx_text(c["reason"])))
        lines.append("};")
        return lines

    out += continuity_rows("decisionContinuity", measured["continuity"])

    returns = decision_evidence(2)
    decide(plan, returns)
    out.append("")
    out.append("// Rhythm policy 2: the return decisions and the windows they rebuild.")
    out.append("inline const Decision decidedReturns[] = {")
    for d in returns["decisions"]:
        out.append("    {%d, %d, %d, %s, %s, %s, %s}," % (d["at"], d["section"], d["phrase"], cxx_bool(d["prev"]),
                                                        cxx_bool(d["evidence"]), cxx_bool(d["allowed"]),
                                                        cxx_text(d["reason"])))
    out.append("};")
    out += cxx_windows("returnWindows", returns["windows"])
    out += cxx_bytes("decidedReturnBytes", encode(returns))

    decide(plan, measured)
    out.append("")
    out.append("// Rhythm policy 3: the same return decisions, then the continuity decisions.")
    out += continuity_rows("decidedContinuity", measured["continuity"])
    out += cxx_windows("continuityWindows", measured["windows"])
    out += cxx_bytes("decidedContinuityBytes", encode(measured))
    return out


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
    out.append("")
    out += emit_decisions()
    out.append("} // namespace foundationgoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
