#!/usr/bin/env python3
"""Independent reference for the engine's canonical keys and fingerprints.

Written from the byte layouts alone, without the C++ code. Regenerate the header the
key tests include with:

    python3 tests/analysis/golden/make_key_goldens.py > tests/analysis/golden/KeyGoldens.h
"""

MASK = (1 << 64) - 1
BASIS = 0xCBF29CE484222325
PRIME = 0x100000001B3


def fnv(data, h=BASIS):
    for b in data:
        h = ((h ^ b) * PRIME) & MASK
    return h


def u64(v):
    return (v & MASK).to_bytes(8, "little")


def u32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "little")


def text(s):
    raw = s.encode("utf-8")
    return u64(len(raw)) + raw


def words(*vs):
    return b"".join(u64(v) for v in vs)


def fnv32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


# ---- seeds, fingerprints, choices --------------------------------------------------

def derive_seed(x):
    return fnv(text("live-seed-v1") + u64(x))


def fingerprint_bytes(source, version, blob):
    return fnv(text("live-analysis-v1") + u64(source) + u64(version) + u64(len(blob)) + blob)


def fingerprint_pcm(rate, channels, samples):
    frames = len(samples) // channels
    body = b"".join(u32(s) for s in samples)
    return fnv(text("live-pcm32-v1") + u64(rate) + u64(channels) + u64(frames) + body)


def splitmix(h):
    h ^= h >> 30
    h = (h * 0xBF58476D1CE4E5B9) & MASK
    h ^= h >> 27
    h = (h * 0x94D049BB133111EB) & MASK
    h ^= h >> 31
    return h


def seeded_choice(seed, label, owner, n, sampler):
    domain = "live-choice-v1" if sampler == 1 else "live-choice-v2"
    threshold = (1 << 64) % n
    attempt = 0
    while True:
        h = fnv(text(domain) + u64(seed) + text(label) + u64(owner) + u64(attempt))
        if sampler == 2:
            h = splitmix(h)
        if h >= threshold:
            return h % n
        attempt += 1


# ---- the request head ---------------------------------------------------------------

DEFAULTS = dict(
    audio=0, analysis=0, analysisVersion=1, boundaries=[], captureDuration=4000000,
    analysisDuration=4000000, startPpq=0, known=0, positionSource=2, tempoSource=2,
    confidence=0, style=0, feel=0, controls=[500] * 6, baseSeed=0, variant=0, seedPolicy=1,
    engineVersion=1, configurationVersion=1, profileVersion=0, bpm=120000, numerator=4,
    denominator=4, keyPolicy=1, context=0, performancePolicy=0, transitionPolicy=0,
    expressionPolicy=0, identityPolicy=0, analysisPolicy=0, analysisMetadataFingerprint=0)


def musical_trailer(r):
    if r["identityPolicy"] == 0:
        return b""
    assert r["identityPolicy"] == 1 and r["configurationVersion"] == 2
    return text("live-musical-binding-v1") + words(1, 1, 1, 1, 1, 1)


def analysis_trailer(r):
    if r["analysisPolicy"] == 0:
        assert r["analysisMetadataFingerprint"] == 0
        return b""
    assert r["analysisPolicy"] == 1 and r["identityPolicy"] == 1 and r["configurationVersion"] == 2
    return text("live-analysis-policy-binding-v1") + words(1, 1, 2, 1, 2, r["analysisMetadataFingerprint"])


def request_keys(r):
    k = r["keyPolicy"]
    b = text("live-identity-v%d" % k)
    b += words(r["audio"], r["analysis"], r["analysisVersion"], len(r["boundaries"]), *r["boundaries"])
    b += words(r["captureDuration"], r["analysisDuration"], r["startPpq"], r["known"],
               r["positionSource"], r["tempoSource"], r["confidence"], r["style"], r["feel"])
    b += words(*r["controls"])
    b += words(r["baseSeed"], r["seedPolicy"], r["engineVersion"], r["configurationVersion"],
               r["profileVersion"], r["bpm"], r["numerator"], r["denominator"])
    if k >= 2:
        b += u64(r["context"])
    if k >= 3:
        b += u64(r["performancePolicy"])
    if k >= 4:
        b += u64(r["transitionPolicy"])
    if k == 5:
        b += u64(r["expressionPolicy"])
    b += musical_trailer(r) + analysis_trailer(r)
    identity = fnv(b)
    variation = fnv(text("live-variation-v%d" % k) + words(identity, r["variant"]))
    return identity, variation


def motif_keys(r):
    if r["identityPolicy"] == 0:
        return request_keys(r)
    identity = fnv(text("live-motif-identity-v1") + words(
        r["baseSeed"], r["seedPolicy"], r["style"], r["feel"], r["numerator"], r["denominator"],
        1, 1, r["configurationVersion"]))
    variation = fnv(text("live-motif-variation-v1") + words(identity, 1, r["variant"]))
    return identity, variation


# The fixture request of the key tests (keyGoldenRequest in PolicyKeysTest.cpp): every
# field distinct, so that a swapped or dropped field moves the key.
FIXTURE = dict(DEFAULTS)
FIXTURE.update(
    audio=0x0123456789ABCDEF, analysis=0x1122334455667788, analysisVersion=3,
    boundaries=[4000000, 8000000, 16000000], captureDuration=20000000, analysisDuration=19000000,
    startPpq=-250000, known=1, positionSource=0, tempoSource=1, confidence=875, style=1,
    controls=[0, 250, 500, 750, 1000, 333], baseSeed=0xDEADBEEFCAFEF00D, variant=7,
    engineVersion=2, bpm=123456, profileVersion=0)

# Key policy k with the fingerprints it admits; 5 also under separated identity with the
# typed analysis metadata, so that both trailers enter.
POLICY_CASES = []
for k in range(1, 6):
    r = dict(FIXTURE, keyPolicy=k)
    if k >= 2:
        r["context"] = 0x00C0FFEE00C0FFEE
    if k >= 3:
        r["performancePolicy"] = 0x0000000300000003
    if k >= 4:
        r["transitionPolicy"] = 0x0000000400000004
    if k == 5:
        r["expressionPolicy"] = 0x0000000500000005
        r.update(identityPolicy=1, analysisPolicy=1, configurationVersion=2,
                 analysisMetadataFingerprint=0xABCDEF0123456789)
    POLICY_CASES.append(r)


def hexu(v):
    return "0x%016xull" % v


def main():
    out = []
    p = out.append
    p("#pragma once")
    p("")
    p("// Generated by tests/analysis/golden/make_key_goldens.py; do not edit.")
    p("")
    p("#include <cstdint>")
    p("")
    p("namespace keygoldens")
    p("{")
    for name, s in [("seed", "live-seed-v1"), ("analysis", "live-analysis-v1"), ("pcm", "live-pcm32-v1")]:
        p("inline constexpr uint64_t %sLengthState = %s; // after the length of \"%s\"" % (name, hexu(fnv(u64(len(s)))), s))
    p("inline constexpr uint64_t fnv64Empty = %s;" % hexu(fnv(b"")))
    p("inline constexpr uint64_t fnv64Foobar = %s;" % hexu(fnv(b"foobar")))
    p("inline constexpr uint32_t fnv32Foobar = 0x%08xu;" % fnv32(b"foobar"))
    p("inline constexpr uint32_t fnv32Verse = 0x%08xu; // verse|2|8|16" % fnv32(b"verse|2|8|16"))
    p("")
    p("inline constexpr uint64_t seedOf0x0123456789abcdef = %s;" % hexu(derive_seed(0x0123456789ABCDEF)))
    p("inline constexpr uint64_t bytesFingerprint = %s; // (7, 2, 01 02 03)" % hexu(fingerprint_bytes(7, 2, bytes([1, 2, 3]))))
    p("inline constexpr uint64_t bytesFingerprintEmpty = %s; // (0, 1, nothing)" % hexu(fingerprint_bytes(0, 1, b"")))
    pcm = [-2147483648, 2147483647, 0, -1, 65536, -256]
    p("inline constexpr uint64_t pcmStereo = %s; // 48000 Hz, 2 ch, %s" % (hexu(fingerprint_pcm(48000, 2, pcm)), pcm))
    p("inline constexpr uint64_t pcmEmpty = %s; // 44100 Hz, 1 ch, no samples" % hexu(fingerprint_pcm(44100, 1, [])))
    p("")
    p("struct ChoiceCase")
    p("{")
    p("    uint64_t seed;")
    p("    const char* label;")
    p("    uint64_t owner;")
    p("    uint64_t n;")
    p("    int sampler;")
    p("    uint64_t expected;")
    p("};")
    p("")
    p("inline constexpr ChoiceCase choiceCases[] = {")
    for seed, label, owner in [(0x0123456789ABCDEF, "fill-variant", 42), (1, "", 0)]:
        for n in [3, 500, 2, 8, 1 << 32, 1]:
            for sampler in [1, 2]:
                p("    { %s, \"%s\", %d, %dull, %d, %dull }," % (hexu(seed), label, owner, n, sampler,
                                                          seeded_choice(seed, label, owner, n, sampler)))
    p("};")
    p("")
    p("struct KeyPair")
    p("{")
    p("    uint64_t identity;")
    p("    uint64_t variation;")
    p("};")
    p("")
    p("// keyGoldenRequest under key policies 1 to 5.")
    p("inline constexpr KeyPair requestKeys[] = {")
    for r in POLICY_CASES:
        p("    { %s, %s }," % tuple(hexu(v) for v in request_keys(r)))
    p("};")
    p("")
    motif = dict(POLICY_CASES[4])
    p("// Motif keys of the key-policy-5 request (separated identity).")
    p("inline constexpr KeyPair motifKeys { %s, %s };" % tuple(hexu(v) for v in motif_keys(motif)))
    p("")
    p("inline constexpr uint64_t musicalTrailerHash = %s;" % hexu(fnv(musical_trailer(motif))))
    p("inline constexpr uint64_t analysisTrailerHash = %s;" % hexu(fnv(analysis_trailer(motif))))
    p("")
    section = fnv(text("live-section-owner-v1") + words(-1, 7) + text("verse"))
    p("inline constexpr uint64_t sectionOwnerMinus1At7Verse = %s;" % hexu(section))
    p("inline constexpr uint64_t phraseOwnerAtMinusQuarter = %s; // bar start -1,000,000" %
      hexu(fnv(text("live-phrase-owner-v1") + words(section, -1000000))))
    p("inline constexpr uint64_t transitionOwner = %s; // (section, 99, 32,000,000)" %
      hexu(fnv(text("live-transition-owner-v1") + words(section, 99, 32000000))))
    p("} // namespace keygoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
