#!/usr/bin/env python3
"""Prints the transform bin that each of the 72 display bands reads at a sample rate.

An independent derivation of the band mapping for tests/plugin/FrequencyHistoryTest.cpp:
band b reads bin round(f * 2048 / r), f = exp(ln 20 + b/71 * (ln min(0.48 r, 16000) - ln 20)),
every step rounded to single precision as the display does. It also prints how close each
product came to a rounding boundary, so that a one-ulp difference in the C library's
exp/log can be ruled out (the margin must stay well above 1e-4).

usage: tests/tools/frequency_band_bins.py 32000 44100
"""

import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def band_bins(rate):
    r = f32(max(rate, 1.0))
    low = f32(math.log(f32(20.0)))
    high = f32(math.log(f32(min(f32(f32(0.48) * r), 16000.0))))
    bins, margin = [], 1.0
    for b in range(72):
        t = f32(f32(b) / f32(71.0))
        f = f32(math.exp(f32(low + f32(t * f32(high - low)))))
        x = f32(f32(f * 2048.0) / r)
        margin = min(margin, abs((x - math.floor(x)) - 0.5))
        k = math.floor(x + 0.5)
        bins.append(min(max(k, 1), 1023))
    return bins, margin


for arg in sys.argv[1:] or ["32000"]:
    bins, margin = band_bins(float(arg))
    print(f"// {arg} Hz, smallest distance from a rounding boundary {margin:.6f}")
    print("{ " + ", ".join(str(k) for k in bins) + " }")
