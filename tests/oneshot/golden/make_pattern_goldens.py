#!/usr/bin/env python3
"""Independent reference for whole one-shot patterns: the bar generator, the arrangement
passes, the Preview passes, the summary and both entry points.

Written from the rules' text alone, without the C++ code, on top of the hashes, shaping and
humanisation of make_oneshot_goldens.py. Every fraction is a 32-bit float (numpy), roundf
rounds halves away from zero, and sorts are stable. Regenerate the header the tests include
with:

    /usr/bin/python3 tests/oneshot/golden/make_pattern_goldens.py > tests/oneshot/golden/PatternGoldens.h
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import make_oneshot_goldens as base  # noqa: E402
from make_oneshot_goldens import F, clamp, float_literal, fnv32, hit_seed_text, roundf, section_signature  # noqa: E402

# ----------------------------------------------------------------------------------------
# Genre profiles, labels and the section vocabulary

TABLE = {
    "edm": ("club", "balanced", [0.70, 0.70, 0.70, 0.35, 0.25, 0.55, 0.25, 0.62, 0.35]),
    "pop": ("clean-pop", "simple", [0.56, 0.84, 0.52, 0.22, 0.12, 0.48, 0.18, 0.46, 0.28]),
    "house": ("house-flow", "hat-lift", [0.92, 0.70, 0.82, 0.36, 0.24, 0.58, 0.16, 0.70, 0.24]),
    "trap": ("trap-bounce", "hat-roll", [0.76, 0.54, 0.86, 0.78, 0.05, 0.62, 0.34, 0.72, 0.20]),
    "acoustic": ("organic-kit", "drummer", [0.50, 0.78, 0.46, 0.30, 0.36, 0.42, 0.62, 0.44, 0.58]),
    "techno": ("techno", "impact", [0.94, 0.66, 0.78, 0.18, 0.20, 0.68, 0.08, 0.76, 0.16]),
    "bigroom": ("bigroom", "impact", [0.94, 0.66, 0.78, 0.18, 0.20, 0.68, 0.08, 0.76, 0.16]),
}

for _genre, (_groove, _fill, _weights) in TABLE.items():
    base.PROFILES[_genre] = _weights


def canonical_genre(style):
    s = style.strip().lower()
    if s in ("hardstyle", "hardstyle / bigroom"):
        return "bigroom"
    if s in ("edm / house", "edm drums"):
        return "edm"
    if s == "pop drums":
        return "pop"
    if s == "trap drums":
        return "trap"
    if s in ("acoustic drums", "acoustic / singer-songwriter drums"):
        return "acoustic"
    if s in ("pop", "edm", "house", "trap", "techno", "bigroom", "acoustic"):
        return s
    return "edm"


class Profile:
    def __init__(self, style):
        self.genre = canonical_genre(style)
        self.groove, self.fill_style, _ = TABLE[self.genre]


def normalize_label(label):
    t = label.strip().lower().replace("_", "-").replace(" ", "-")
    if t in ("pre-chorus", "prechorus"):
        return "build"
    if t == "chorus":
        return "drop"
    if t == "":
        return "verse"
    return t


def is_quiet_label(label):
    return normalize_label(label) in ("intro", "break", "outro")


def is_active_label(label):
    return normalize_label(label) in ("verse", "verse-variant", "build", "drop")


class Sec:
    def __init__(self, label, start, end, energy, index):
        self.label, self.start, self.end, self.energy, self.index = label, start, end, F(energy), index

    def copy(self):
        return Sec(self.label, self.start, self.end, self.energy, self.index)

    def key(self):
        return (self.label, self.index, self.start, self.end, self.energy)


def section_at_bar(sections, bar):
    for s in sections:
        if s.start <= bar < s.end:
            return s
    return sections[-1]


def section_end_bars(sections):
    ends = set()
    for prev, cur in zip(sections, sections[1:]):
        if normalize_label(prev.label) == "break" and normalize_label(cur.label) == "break":
            continue
        if cur.start - 1 >= 0:
            ends.add(cur.start - 1)
    return ends


def assign_letters(sections):
    letters = {}
    prev_label, prev_index = "", -1
    for s in sections:
        index = section_signature(s.label, s.index, s.start, s.energy)
        if s.label == prev_label and index == prev_index:
            index = (index + 1) % 4
        letters[s.start] = "ABCD"[index]
        prev_label, prev_index = s.label, index
    return letters


def build_phrases(sections, bar_count):
    long_ = [s for s in sections if s.end - s.start >= 8]
    aligned = [s for s in long_ if s.start % 8 == 0 and (s.end - s.start) % 8 == 0]
    length = 8 if long_ and 2 * len(aligned) >= len(long_) else 4
    out = []
    number = 0
    for s in sections:
        lo = clamp(s.start, 0, bar_count)
        hi = min(s.end, bar_count)
        for b in range(lo, hi):
            pos = (b - lo) % length
            if pos == 0 and b != lo:
                number += 1
            out.append((number, pos, length, pos == 0, pos == length - 1 or b == hi - 1))
        number += 1
    while len(out) < bar_count:
        pos = len(out) % length
        out.append((number, pos, length, pos == 0, pos == length - 1))
    return out


def index_descriptors(descriptors):
    return {d[0]: d for d in descriptors}


def s(d, k):
    """Score k (1..10) of a descriptor (bar, s1, ..., s10)."""
    return d[k]


def strong_section_start(sec, index):
    label = normalize_label(sec.label)
    if label not in ("drop", "build") or not (sec.energy >= F(0.72)):
        return False
    d = index.get(sec.start)
    return d is not None and s(d, 10) >= F(0.55) and s(d, 7) >= F(0.55) and s(d, 8) >= F(0.40)


def refine_sections(sections, descriptors):
    sections = [x.copy() for x in sections]
    if len(sections) < 2 or not descriptors:
        return sections
    index = index_descriptors(descriptors)

    for i in range(len(sections) - 1):
        sec = sections[i]
        if normalize_label(sec.label) != "build" or normalize_label(sections[i + 1].label) != "drop":
            continue
        d = index.get(sec.start)
        if d is None:
            continue
        if i > 0:
            prev_energy, prev_label = sections[i - 1].energy, normalize_label(sections[i - 1].label)
        else:
            prev_energy, prev_label = F(0), "intro"
        if (prev_energy <= F(0.25) and (prev_label in ("intro", "break", "outro") or sec.start <= 1)
                and s(d, 10) >= F(0.5) and s(d, 7) >= F(0.7) and s(d, 8) >= F(0.86) and sec.energy >= F(0.98)):
            sec.label = "drop"

    mean = sum(float(s(d, 10)) for d in descriptors) / len(descriptors)
    if F(mean) < F(0.62) and len(sections) > 2:
        current = sections
        result = []
        for i in range(len(current)):
            sec = current[i].copy()
            absorbed = (sec.end - sec.start <= 1 and i != 0 and i != len(current) - 1
                        and not strong_section_start(sec, index))
            if not absorbed:
                result.append(sec)
                continue
            prev = result[-1]
            nxt = current[i + 1]
            quiet_bridge = is_quiet_label(sec.label) and is_active_label(prev.label) and is_quiet_label(nxt.label)
            nearer = abs(prev.energy - sec.energy) > abs(nxt.energy - sec.energy) + F(0.05)
            if (quiet_bridge or nearer) and not strong_section_start(nxt, index):
                n = F(max(nxt.end - nxt.start, 1))
                nxt.energy = (n * nxt.energy + sec.energy) / (n + F(1))
                nxt.start = sec.start
            else:
                p = F(max(prev.end - prev.start, 1))
                prev.energy = (p * prev.energy + sec.energy) / (p + F(1))
                prev.end = sec.end
        sections = result

    merged = []
    for sec in sections:
        if merged and normalize_label(sec.label) == normalize_label(merged[-1].label) and sec.start == merged[-1].end:
            last = merged[-1]
            c = F(max(sec.end - sec.start, 1))
            r = F(max(last.end - last.start, 1))
            last.energy = (c * sec.energy + r * last.energy) / (r + c)
            last.end = sec.end
        else:
            merged.append(sec.copy())
    for i, sec in enumerate(merged):
        sec.index = i
    return merged


# ----------------------------------------------------------------------------------------
# Figures


def H(name, step, length, vel):
    return (name, F(step), length, vel)


def choose(variants, v, n=None):
    n = n if n is not None else len(variants)
    return list(variants[v % n])


def ch_steps(steps, vel):
    return [H("closed_hat", x, 1, vel) for x in steps]


def sixteenths(vel):
    return ch_steps(range(0, 16), vel)


def eighths(vel):
    return ch_steps(range(0, 15, 2), vel)


def ghosts(steps, vel):
    return [H("snare", x, 1, vel + x) for x in steps]


def scale(hits, factor):
    return [(n, st, ln, base.scaled_velocity(v, factor)) for n, st, ln, v in hits]


def range_from_unit(t, lo, span):
    return F(lo) + F(clamp(F(t), F(0), F(1))) * F(span)


def family(profile):
    return profile.genre if profile.genre in ("trap", "acoustic") else "general"


KICKS = {
    "general": [[H("kick", 0, 2, 112), H("kick", 4, 2, 108), H("kick", 8, 2, 112), H("kick", 12, 2, 108)],
                [H("kick", 0, 2, 110), H("kick", 8, 2, 104)],
                [H("kick", 0, 2, 110), H("kick", 6, 1, 92), H("kick", 10, 1, 98)],
                [H("kick", 0, 2, 106), H("kick", 8, 2, 102)]],
    "trap": [[H("kick", 0, 2, 110), H("kick", 7, 1, 96), H("kick", 11, 1, 92), H("kick", 14, 1, 86)],
             [H("kick", 0, 2, 110), H("kick", 8, 2, 104)],
             [H("kick", 0, 2, 110), H("kick", 6, 1, 92), H("kick", 10, 1, 98)]],
    "acoustic": [[H("kick", 0, 2, 86), H("kick", 8, 2, 80)],
                 [H("kick", 0, 2, 106), H("kick", 8, 2, 102)],
                 [H("kick", 0, 2, 110), H("kick", 8, 2, 104)]],
}

SNARES = {
    "general": [[H("snare", 4, 2, 96), H("snare", 12, 2, 98)],
                [H("snare", 4, 2, 94), H("snare", 11, 1, 68), H("snare", 12, 2, 100)],
                [H("snare", 8, 2, 102)],
                [H("snare", 4, 2, 92), H("snare", 12, 2, 104), H("snare", 15, 1, 66)]],
    "trap": [[H("snare", 8, 2, 102)],
             [H("snare", 8, 2, 98), H("perc_1", 15, 1, 72)],
             [H("snare", 8, 2, 104), H("perc_2", 12, 1, 74)]],
    "acoustic": [[H("snare", 4, 2, 72), H("snare", 12, 2, 75)],
                 [H("snare", 4, 2, 68), H("snare", 12, 2, 74)],
                 [H("snare", 4, 2, 74), H("snare", 12, 2, 78)]],
}


def kick_figure(profile, v):
    return choose(KICKS[family(profile)], v)


def snare_figure(profile, v):
    return choose(SNARES[family(profile)], v)


def hat_figure(profile, mode, v):
    if mode == "sparse":
        lst = [ch_steps([2, 10], 34), ch_steps([4, 12], 36), ch_steps([14], 33), []]
    elif mode == "build":
        lst = [sixteenths(74), sixteenths(77) + [H("open_hat", 14, 2, 74)], sixteenths(72)]
    elif mode == "drop":
        lst = [sixteenths(82) + [H("open_hat", 2, 2, 88), H("open_hat", 10, 2, 88)],
               ch_steps([0, 1, 2, 4, 6, 7, 8, 10, 12, 14, 15], 80) + [H("open_hat", 2, 2, 90), H("open_hat", 10, 2, 90)],
               sixteenths(82) + [H("open_hat", x, 2, 88) for x in (2, 6, 10, 14)]]
    elif mode == "verse-variant":
        lst = [eighths(75), eighths(78) + [H("open_hat", 14, 2, 72)], ch_steps([1, 2, 5, 6, 9, 10, 13, 14], 73)]
    elif mode == "outro":
        lst = [ch_steps([2, 6, 10, 14], 72), ch_steps([0, 8], 70), ch_steps([2, 10], 72), ch_steps([6], 70)]
    else:
        lst = [ch_steps([2, 6, 10, 14], 76), ch_steps([0, 4, 8, 12], 72), ch_steps([2, 6, 9, 14], 74),
               ch_steps([2, 6, 10, 13, 14], 70)]
    if profile.genre == "trap" and mode not in ("sparse", "outro"):
        lst = [eighths(73), sixteenths(76), eighths(74) + ch_steps([13, 14, 15], 82)]
    elif profile.genre == "acoustic" and mode in ("build", "drop"):
        lst = [eighths(64), ch_steps([0, 2, 4, 6, 8, 10, 12, 14], 66), ch_steps([0, 4, 8, 12], 62)]
    elif profile.genre == "pop" and mode == "drop":
        lst = [eighths(75), eighths(78) + [H("open_hat", 14, 2, 72)]]
    return choose(lst, v)


def kick_variation(progress, v):
    if progress < F(0.34):
        steps = [0]
    elif progress < F(0.67):
        steps = [0, 8]
    else:
        steps = [0, 4, 8, 12]
    if v % 2 == 1 and progress >= F(0.34):
        steps.append(14)
    vel = 78 if progress < F(0.67) else 91
    return [H("kick", x, 2, vel) for x in steps]


def ghost_notes(amount):
    return ghosts([8, 9, 10, 11], 62) if amount > F(0.82) else ghosts([10, 11], 62)


def build_percussion(bar_in_section, v):
    lst = [[H("perc_1", 12, 1, 74)], [H("tom_1", 14, 1, 76)], [H("perc_2", 7, 1, 74), H("tom_2", 15, 1, 82)],
           [H("tom_1", 11, 1, 76), H("perc_1", 15, 1, 79)]]
    return choose(lst, v + bar_in_section)


def percussion_figures(label, offset, v, controls):
    tables = {
        "verse": [[H("perc_1", 12, 1, 31)], [H("perc_1", 4, 1, 33)], [H("perc_2", 15, 1, 30)], []],
        "verse-variant": [[H("perc_1", 4, 1, 74), H("perc_1", 12, 1, 74)], [H("perc_2", 3, 1, 76), H("perc_2", 11, 1, 76)]],
        "drop": [[H("perc_1", 4, 1, 86), H("perc_1", 12, 1, 86)], [H("perc_2", x, 1, 88) for x in (3, 7, 11, 15)]],
        "outro": [[H("perc_1", 12, 1, 31)], [], [H("perc_2", 10, 1, 28)], []],
    }
    if label not in tables:
        return []
    return scale(choose(tables[label], v + offset), range_from_unit(base.unit(controls[3]), 0.55, 0.70))


def drop_phrase_fill(v):
    return choose([ghosts([13, 15], 78), [H("tom_2", 14, 1, 94)], [H("perc_1", 13, 1, 82), H("tom_1", 15, 1, 93)],
                   [H("snare", 14, 1, 89), H("perc_2", 15, 1, 86)]], v)


def verse_phrase_fill(v, lift):
    if lift:
        lst = [[H("tom_1", 13, 1, 84), H("tom_2", 15, 1, 91)], [H("snare", 15, 1, 84)], [H("snare", 7, 1, 72)],
               [H("perc_1", 15, 1, 76)]]
    else:
        lst = [[H("snare", 13, 1, 31), H("snare", 15, 1, 38)], [H("snare", 15, 1, 32)], [H("snare", 7, 1, 29)],
               [H("perc_1", 15, 1, 30)]]
    return choose(lst, v)


def crash_figure(bar, start):
    return [H("crash", 0, 3, 112)] if bar == start else [H("", 0, 1, 80)]


def transition_fill(label, v, next_label, profile):
    nxt = normalize_label(next_label)
    if label == "break":
        return choose([[H("snare", 15, 1, 86)], [H("snare", 14, 1, 78), H("snare", 15, 1, 90)],
                       [H("snare", 14.5, 1, 76), H("snare", 15, 1, 88)],
                       [H("snare", 14, 1, 74), H("snare", 14.5, 1, 82), H("snare", 15, 1, 92)]], v)
    if label == "intro":
        return choose([[H("closed_hat", 14, 1, 33)], [H("perc_2", 15, 1, 30)],
                       [H("closed_hat", 12, 1, 32), H("closed_hat", 14, 1, 38)], []], v)
    run = [(8, 76), (10, 82), (12, 89), (13, 94), (14, 101), (14.5, 106), (15, 111), (15.5, 115)]
    if profile.fill_style == "hat-roll" and label == "build" and nxt == "drop":
        roll = [(8, 74), (10, 78), (12, 84), (13, 88), (14, 94), (14.5, 99), (15, 106), (15.5, 111)]
        return [H("closed_hat", x, 1, vel) for x, vel in roll]
    if label == "build" and nxt == "drop":
        name = "snare" if v % 2 == 0 else "tom_2"
        return [H(name, x, 1, vel) for x, vel in run]
    generic = [ghosts([8, 9, 10, 11], 76), [H("tom_1", 8, 1, 82), H("tom_2", 10, 1, 90), H("perc_1", 11, 1, 86)],
               ghosts([8, 9, 10, 11], 72), [H("tom_1", 9, 1, 88), H("tom_2", 10, 1, 94), H("snare", 11, 1, 104)]]
    if label == "build" or nxt == "drop":
        return choose(generic, v, 2)
    return choose(generic, v)


def intro_ticks(label, v, profile):
    if label == "intro":
        return [H("closed_hat", 14, 1, 34)]
    return [H("closed_hat", 14, 1, 72)] + transition_fill(label, v, "", profile)[:2]


# ----------------------------------------------------------------------------------------
# Fill hits


def half_step(step):
    return roundf(F(step) * F(2)) / F(2)


def is_fill_hit(hit):
    name, step, _, vel = hit
    name = name.lower()
    if name in ("tom_1", "tom_2", "perc_1", "perc_2"):
        return step >= F(8)
    if name == "snare":
        return half_step(step) not in (F(4), F(8), F(12))
    if name == "closed_hat":
        return step >= F(14) and vel < 55
    return False


def fill_score(hits):
    fills = [h for h in hits if is_fill_hit(h)]
    n = len(fills)
    if n == 0:
        return F(0)
    if n == 1:
        return F(0.15)
    if n == 2:
        return F(0.35) if any(h[0].startswith("tom") for h in fills) else F(0.15)
    if n <= 4:
        return F(0.6) if any(h[1] >= F(13) for h in fills) else F(0.35)
    return F(1.0)


def collapse_fills(hits, fatigue, allow):
    fills = [h for h in hits if is_fill_hit(h)]
    kept = [h for h in hits if not is_fill_hit(h)]
    if allow and fills and F(fatigue) < F(0.85):
        name, step, _, vel = fills[0]
        kept.append((name, F(clamp(step, F(14), F(15.5))), 1, clamp(vel, 28, 48)))
    return kept


# ----------------------------------------------------------------------------------------
# Bar generator


def fill_due(label, bis, sbars, is_end, amount):
    if label in ("intro", "break"):
        return is_end
    if is_end:
        return True
    if amount <= F(0.03):
        return False
    if amount >= F(0.66) and sbars >= 2 and bis % 2 == 1:
        return label != "outro"
    if sbars >= 4 and bis % 4 == 3:
        return label != "outro" and amount >= F(0.18)
    if amount >= F(0.42) and bis == sbars - 1:
        return label != "outro"
    return False


def generate_bar(sec, bar, is_end, profile, letter, next_label, controls, phrase):
    label = normalize_label(sec.label)
    nxt = normalize_label(next_label)
    bis = max(0, bar - sec.start)
    sbars = max(1, sec.end - sec.start)
    progress = F(bis) / F(max(1, sbars - 1))
    li = "ABCD".index(letter) if letter in ("A", "B", "C", "D") else 0
    vb = bis + li
    pv = phrase[0] + li
    phrase_end = phrase[4]
    quiet_next = is_end and nxt in ("break", "outro")
    amount = base.unit(controls[5])
    last = bis == sbars - 1

    hits = []
    if label == "intro":
        hits += hat_figure(profile, "sparse", vb)
        if sbars > 1 and last and vb % 2 == 1:
            hits.append(H("kick", 12, 2, 78))
        reason = "intro airy ticks"
    elif label == "break":
        reason = "break silence"
    elif label == "build":
        hits += kick_variation(progress, vb)
        mode = "verse" if progress < F(0.34) else ("build" if progress < F(0.67) else "drop")
        hits += hat_figure(profile, mode, vb)
        hits += build_percussion(bis, vb)
        if profile.genre != "acoustic":
            if progress > F(0.55):
                hits += ghost_notes(progress)
            if last:
                hits += ghost_notes(F(1.0))
        reason = "build rising hats"
    elif label == "drop":
        hits += kick_figure(profile, li) + snare_figure(profile, li) + hat_figure(profile, "drop", li)
        hits += crash_figure(bar, sec.start)
        if phrase_end:
            hits += drop_phrase_fill(pv)
        hits += percussion_figures(label, 0, li, controls)
        reason = "drop full energy"
    elif label == "verse-variant":
        hits += kick_figure(profile, li) + snare_figure(profile, li) + hat_figure(profile, "verse-variant", li)
        if phrase_end:
            hits += verse_phrase_fill(pv, True)
        hits += percussion_figures(label, 0, li, controls)
        reason = "verse variant lift"
    elif label == "outro":
        if progress < F(0.42):
            hits += kick_figure(profile, vb)
        if progress < F(0.28):
            hits += snare_figure(profile, vb)
        hits += hat_figure(profile, "outro" if progress < F(0.67) else "sparse", vb)
        if progress < F(0.34):
            hits += percussion_figures(label, bis, vb, controls)
        reason = "outro reduction"
    else:
        hits += kick_figure(profile, li) + snare_figure(profile, li) + hat_figure(profile, "verse", li)
        if phrase_end:
            hits += verse_phrase_fill(pv, False)
        hits += percussion_figures(label, 0, li, controls)
        reason = "verse foundation"

    due = fill_due(label, bis, sbars, is_end, amount)
    if label == "break" and nxt == "break":
        due = False
    if due and not quiet_next:
        fill = transition_fill(label, vb, next_label, profile)
        if not is_end and phrase_end:
            fill = collapse_fills(fill, 0, True)
        fill = scale(fill, range_from_unit(amount, 0.65, 0.65))
        hits += fill
    if quiet_next:
        hits = [h for h in hits if not is_fill_hit(h)]
        if li % 2 == 0:
            hits.append(H("snare", 14, 1, 68))
    if label != "break" and (not hits or bar in (6, 7)):
        hits += intro_ticks(label, vb, profile)

    hits = base.shape(hits, label, profile.genre, controls)
    hits = base.humanize(hits, sec.key(), bar, profile.genre)
    seed = hit_seed_text(sec.key(), bar, profile.genre, "")
    return reason + " / " + letter, seed, letter, hits


# ----------------------------------------------------------------------------------------
# Bars and the Stable passes


class Bar:
    def __init__(self, bar, sec, reason, seed, letter, phrase, hits):
        self.bar = bar
        self.label = sec.label
        self.start, self.end, self.energy, self.index = sec.start, sec.end, sec.energy, sec.index
        self.reason, self.seed, self.letter = reason, seed, letter
        self.number, self.pos, self.length, self.pstart, self.pend = phrase
        self.hits = hits

    def first(self):
        return self.bar == self.start

    def last(self):
        return self.end == self.bar + 1


def by_index(bars):
    table = {}
    for b in bars:
        table.setdefault(b.bar, b)
    return table


def whole_step(step):
    return int(roundf(step))


def repeat_section_grooves(bars):
    table = {}
    varied = set()
    for b in bars:
        if b.label in ("intro", "outro", "break", "build"):
            continue
        offset = b.bar - b.start
        if offset < 0:
            continue  # a bar before its own section (a gap at the song's start) cannot repeat it
        if b.label not in table:
            table[b.label] = (b.start, [])
        start, entries = table[b.label]
        if start == b.start:
            while len(entries) < offset + 1:
                entries.append([])
            entries[offset] = list(b.hits)
            continue
        if entries:
            b.hits = list(entries[offset % len(entries)])
        if b.start not in varied:
            if b.label in ("verse", "verse-variant"):
                b.hits.append(H("closed_hat", 15, 1, 54))
            elif b.label == "drop":
                b.hits = [("ride", st, ln, v) if n == "closed_hat" and whole_step(st) % 4 == 0 else (n, st, ln, v)
                          for n, st, ln, v in b.hits]
            varied.add(b.start)


def lead_in_hit(hit):
    name, step, _, vel = hit
    name = name.lower()
    if name in ("tom_1", "tom_2", "perc_1", "perc_2"):
        return half_step(step) >= F(8)
    if name == "snare":
        return half_step(step) not in (F(4), F(8), F(12))
    if name == "closed_hat":
        return step >= F(14) and vel < 55
    return False


def letter_position(letter):
    return "ABCD".index(letter) if letter in ("A", "B", "C", "D") else 0


def filter_break_outro_hits(bars):
    table = by_index(bars)
    for b in bars:
        n = table.get(b.bar + 1)
        if n is None or not n.first() or n.label not in ("break", "outro"):
            continue
        b.hits = [h for h in b.hits if not lead_in_hit(h)]
        if letter_position(b.letter) % 2 == 0:
            b.hits.append(H("snare", 14, 1, 68))


def apply_fill_budget(bars):
    fatigue = F(0)
    last_dense = -1000
    for b in bars:
        fatigue = fatigue - F(0.12)
        if not fatigue > F(0):
            fatigue = F(0)
        score = fill_score(b.hits)
        if not b.pend:
            b.hits = collapse_fills(b.hits, fatigue, False)
        elif not b.last() and b.number % 2 == 1 and score >= F(0.35):
            b.hits = collapse_fills(b.hits, fatigue, True)
        elif fatigue >= F(0.75) or (score >= F(0.6) and b.bar - last_dense < 4):
            b.hits = collapse_fills(b.hits, fatigue, score < F(1.0))
        score2 = fill_score(b.hits)
        if score2 >= F(0.6):
            last_dense = b.bar
        fatigue = fatigue + score2
        if b.pend and b.last() and fatigue < F(0.35) and b.label == "build":
            b.hits.append(H("snare", 15, 1, 74))


def add_pre_drop_gap(bars):
    table = by_index(bars)
    for b in bars:
        if b.label != "build" or not b.last():
            continue
        d = table.get(b.end)
        if d is None or d.label != "drop" or not (d.energy - b.energy >= F(0.24)):
            continue
        b.hits = [h for h in b.hits
                  if not (h[1] >= F(8) and h[0].lower() in ("kick", "closed_hat", "open_hat", "ride"))]
        b.hits.append(H("snare", 15, 1, 84))


def reinforce_drops(bars):
    table = by_index(bars)
    for b in bars:
        if not (b.first() and (b.label == "drop" or b.energy >= F(0.72))):
            continue
        p = table.get(b.bar - 1)
        if p is None or p.label != "break":
            continue
        if not any(h[0] == "kick" and h[1] < F(0.15) for h in b.hits):
            b.hits.append(H("kick", 0, 2, 112))
        if not any(h[0] in ("snare", "closed_hat", "open_hat", "ride") for h in b.hits):
            b.hits += [H("snare", 4, 2, 96), H("snare", 12, 2, 98)] + ch_steps([2, 6, 10, 14], 76)


def limit_section_crashes(bars):
    counter = 1000
    for b in bars:
        counter += 1
        if not any(h[0] == "crash" for h in b.hits):
            continue
        strong = b.first() and b.label == "drop" and b.energy >= F(0.72)
        marked = b.first() and b.label in ("drop", "build", "outro")
        loud = b.pstart and b.label == "drop" and b.energy >= F(0.86) and not b.first()
        if strong or ((marked or loud) and counter > 7):
            b.hits = [h for h in b.hits if not (h[0] == "closed_hat" and abs(h[1]) <= F(0.05))]
            counter = 0
        else:
            b.hits = [h for h in b.hits if h[0] != "crash"]
            if b.label == "drop" and b.first():
                b.hits.append(H("open_hat", 0, 2, 84))


# ----------------------------------------------------------------------------------------
# Preview passes

TOMS_PERC = ("tom_1", "tom_2", "perc_1", "perc_2")


def is_edge(b):
    return b.first() or b.last() or b.pend


def scaled(v, factor, lo, hi):
    return int(clamp(roundf(F(v) * F(factor)), lo, hi))


def refine_fills_and_crashes(bars, descriptors):
    if not bars or not descriptors:
        return
    index = index_descriptors(descriptors)
    since_crash = 1000
    last_fill = -1000
    for b in bars:
        since_crash += 1
        d = index.get(b.bar)
        if d is None:
            continue
        h0 = list(b.hits)
        hits = list(b.hits)
        conf = s(d, 10)
        first, last, edge = b.first(), b.last(), is_edge(b)
        conf_low = conf < F(0.45)
        spacious = s(d, 4) >= F(0.68) and conf >= F(0.48)
        falling = s(d, 9) <= F(-0.16)
        rising = s(d, 9) >= F(0.18) and conf >= F(0.55)
        t = fill_score(h0)
        start_lift = first and (b.label in ("drop", "build") or b.energy >= F(0.7))
        fill_evidence = t >= F(0.15) and conf >= F(0.5) and (s(d, 5) >= F(0.32) or s(d, 2) >= F(0.46))
        want_fill = conf >= F(0.5) and (fill_evidence or (edge and t >= F(0.15) and s(d, 5) >= F(0.45)
                                                          and s(d, 6) >= F(0.45)) or start_lift)
        strong_drop = (first and b.label == "drop" and b.energy >= F(0.72) and conf >= F(0.55) and s(d, 7) >= F(0.58)
                       and s(d, 8) >= F(0.5) and s(d, 6) >= F(0.3) and s(d, 4) < F(0.86))
        want_crash = ((strong_drop or (start_lift and conf >= F(0.62) and s(d, 7) >= F(0.58) and s(d, 8) >= F(0.42)
                                       and s(d, 4) < F(0.86)))
                      and s(d, 6) >= F(0.54) and since_crash >= 6)

        def collapse():
            nonlocal hits
            hits = collapse_fills(hits, 0, edge and not conf_low)

        def trim():
            nonlocal hits
            crash_allowed = want_crash or (first and conf >= F(0.55) and s(d, 6) >= F(0.76) and s(d, 4) < F(0.82)
                                           and b.label == "drop")
            out = []
            for h in hits:
                name = h[0].lower()
                if name == "crash" and not crash_allowed:
                    continue
                if name in TOMS_PERC and not edge and (spacious or conf_low or falling):
                    continue
                out.append(h)
            if spacious or falling:
                res = []
                for h in out:
                    n, st, ln, v = h
                    if n.lower() in ("closed_hat", "open_hat", "ride"):
                        v = scaled(v, 0.88, 20, 115)
                    elif is_fill_hit(h) and not want_fill:
                        v = scaled(v, 0.82, 20, 95)
                    res.append((n, st, ln, v))
                out = res
            hits = out

        def restore():
            nonlocal hits, last_fill
            if not (t >= F(0.15) and fill_score(hits) < F(0.15)):
                return
            cap = 92 if last else 74
            limit = 3 if last else 1
            added = 0
            for h in h0:
                if added >= limit:
                    break
                if is_fill_hit(h):
                    n, st, ln, v = h
                    hits.append((n, st, ln, int(clamp(roundf(F(v) * F(0.88)), 32, cap))))
                    added += 1
            if added:
                last_fill = b.bar

        def thin():
            nonlocal hits
            if fill_score(hits) >= F(0.35):
                hits = collapse_fills(hits, 0.35, edge and s(d, 5) >= F(0.68))
            keep_toms = edge and s(d, 5) >= F(0.68)
            hits = [h for h in hits if h[0].lower() != "crash" and (keep_toms or h[0].lower() not in TOMS_PERC)]

        def cadence():
            nonlocal last_fill
            if conf >= F(0.6):
                if (s(d, 5) >= F(0.6) and (s(d, 9) >= F(0.02) or want_fill) and (b.pend or last)
                        and fill_score(hits) < F(0.35) and b.bar - last_fill >= 4):
                    if last and s(d, 5) >= F(0.7):
                        k = (b.start + b.bar) % 3
                        hits.append(H("tom_1" if k == 0 else "snare", 13, 1, 70))
                        hits.append(H("tom_2" if k == 1 else "snare", 15, 1, 78))
                    else:
                        hits.append(H("snare", 15, 1, 54))
                    last_fill = b.bar
            elif not strong_drop:
                thin()

        def crashes():
            nonlocal hits, since_crash
            if any(h[0] == "crash" for h in hits):
                since_crash = 0
                return
            if (((conf >= F(0.6) and rising) or want_crash) and first and s(d, 6) >= F(0.54) and s(d, 4) < F(0.88)
                    and since_crash >= 6):
                hits = [h for h in hits if not (h[0] == "closed_hat" and abs(h[1]) <= F(0.05))]
                hits.append(H("crash", 0, 3, 102 if b.label == "drop" else 90))
                since_crash = 0
            elif (any(h[0] == "crash" for h in h0) and not conf_low and (conf >= F(0.6) or strong_drop) and first
                  and conf >= F(0.5) and s(d, 6) >= F(0.42) and s(d, 4) < F(0.92) and since_crash >= 4):
                hits = [h for h in hits if not (h[0] == "closed_hat" and abs(h[1]) <= F(0.05))]
                hits.append(H("crash", 0, 3, 98 if b.label == "drop" else 88))
                since_crash = 0

        if conf_low:
            collapse()
            trim()
            thin()
            crashes()
        elif spacious:
            if not want_fill and s(d, 5) < F(0.55):
                collapse()
            trim()
            if want_fill:
                restore()
            cadence()
            crashes()
        elif falling and not want_fill:
            if s(d, 5) < F(0.55):
                collapse()
            trim()
            cadence()
            crashes()
        else:
            if want_fill:
                restore()
            cadence()
            crashes()
        b.hits = hits


def is_core_hit(h):
    name = h[0].lower()
    half = half_step(h[1])
    if name == "kick":
        return F(0) <= half < F(16)
    return name == "snare" and half in (F(4), F(8), F(12))


def hit_order_sort(hits):
    hits = sorted(hits, key=lambda h: h[1])
    out = []
    i = 0
    while i < len(hits):
        j = i + 1
        while j < len(hits) and hits[j][1] - hits[j - 1][1] <= F(0.05):
            j += 1
        out += sorted(hits[i:j], key=lambda h: h[0])
        i = j
    return out


def align_repeated_bars(bars, descriptors):
    if not bars or not descriptors:
        return
    index = index_descriptors(descriptors)
    runs = []
    for b in bars:
        if runs and runs[-1][0].start == b.start:
            runs[-1].append(b)
        else:
            runs.append([b])
    for run in runs:
        head = run[0]
        start, end, label = head.start, head.end, head.label
        if end - start < 4 or label not in ("verse", "verse-variant", "drop"):
            continue
        refs = []
        for b in run:
            if len(refs) == 2:
                break
            d = index.get(b.bar)
            if d is None or not s(d, 10) >= F(0.5) or b.last() or b.pend or not fill_score(b.hits) < F(0.35):
                continue
            core = [h for h in b.hits if is_core_hit(h)]
            if core:
                refs.append(core)
        if not refs:
            continue
        for b in run:
            d = index.get(b.bar)
            if d is None:
                continue
            if (b.bar - start < len(refs) or is_edge(b) or not s(d, 10) >= F(0.5)
                    or not (fill_score(b.hits) < F(0.35) and s(d, 5) < F(0.58) and s(d, 6) < F(0.58))):
                continue
            hits = [h for h in b.hits if not is_core_hit(h)]
            shift = 2 * ((b.bar % 3) - 1)
            for n, st, ln, v in refs[0]:
                copy = (n, st, ln, clamp(v + shift, 20, 115))
                if any(h[0] == n and abs(h[1] - st) < F(0.05) for h in hits):
                    continue
                hits.append(copy)
            b.hits = hit_order_sort(hits)


def silence_quiet_runs(bars, descriptors):
    if not bars or not descriptors:
        return
    index = index_descriptors(descriptors)
    in_run, active_count, run_section = False, 0, -1
    for b in bars:
        d = index.get(b.bar)
        if d is None:
            continue
        lab, e = b.label, b.energy
        s4, s7, s8, s10 = s(d, 4), s(d, 7), s(d, 8), s(d, 10)
        q = lab in ("intro", "break", "outro")
        quiet = s10 >= F(0.5) and (
            (q and s7 <= F(0.14) and s8 <= F(0.16) and s4 >= F(0.7))
            or (q and s7 <= F(0.06) and s8 <= F(0.18))
            or (lab == "outro" and s7 <= F(0.18) and s8 <= F(0.18) and e <= F(0.3))
            or (s7 <= F(0.1) and s8 <= F(0.1) and s4 >= F(0.7) and e <= F(0.2)))
        strong = (b.first() and lab in ("drop", "build", "verse", "verse-variant") and s10 >= F(0.5) and s7 >= F(0.5)
                  and s8 >= F(0.34) and e >= F(0.52))
        active = s10 >= F(0.5) and s7 >= F(0.42) and s8 >= F(0.22)
        if strong:
            in_run, active_count, run_section = False, 0, -1
        elif in_run and b.first() and b.start != run_section and not quiet:
            in_run, active_count, run_section = False, 0, -1
        elif in_run and (quiet or not active):
            active_count = 0
            b.hits = []
        elif in_run:
            active_count += 1
            if active_count < 2:
                b.hits = []
            else:
                in_run, active_count, run_section = False, 0, -1
        elif quiet:
            in_run, active_count, run_section = True, 0, b.start
            b.hits = []


# ----------------------------------------------------------------------------------------
# Summary and entry points

DISPLAY = {"intro": "Intro", "verse": "Verse", "verse-variant": "Verse", "build": "Build", "drop": "Drop",
           "break": "Break", "outro": "Outro", "bridge": "Bridge"}


def display_name(label):
    return DISPLAY.get(normalize_label(label), "Verse")


def anchor_key(h):
    name = h[0].lower()
    half = half_step(h[1])
    ok = ((name == "kick" and half in (F(0), F(4), F(8), F(12)))
          or (name == "snare" and half in (F(4), F(8), F(12)))
          or (name in ("closed_hat", "ride") and half in tuple(F(x) for x in range(0, 15, 2))))
    return "%s@%d" % (h[0], whole_step(h[1])) if ok else None


def summary(sections, bars):
    if not sections:
        return ["Low confidence arrangement map", "4-bar default used", "Transitions held conservative",
                "No repeat pattern confirmed", "Conservative fills selected", "low"], F(0)
    counts = {}
    names = []
    for sec in sections:
        label = normalize_label(sec.label)
        counts[label] = counts.get(label, 0) + 1
        name = display_name(label)
        if not names or names[-1] != name:
            names.append(name)
    structure = " -> ".join(names)
    length = bars[0].length if bars else 4
    phrase = "8 bars detected" if length > 7 else "4-bar default used"
    strong = moderate = 0
    for a, b in zip(sections, sections[1:]):
        d = abs(a.energy - b.energy)
        if d >= F(0.28):
            strong += 1
        elif d >= F(0.12):
            moderate += 1
    transitions = "%d strong / %d moderate" % (strong, moderate)
    if counts.get("verse", 0) > 1 or counts.get("verse-variant", 0) > 1:
        repeats = "Repeated verse structure detected"
    elif counts.get("drop", 0) > 1:
        repeats = "Repeated drop structure detected"
    else:
        repeats = "No repeat pattern confirmed"
    fills = []
    if counts.get("verse") or counts.get("verse-variant"):
        fills.append("Restrained verse")
    if counts.get("build"):
        fills.append("Escalating build")
    if counts.get("drop"):
        fills.append("Major fill into drop")
    fills = "\n".join(fills) if fills else "Conservative fills selected"
    complete = all(counts.get(x) for x in ("intro", "build", "drop", "outro"))
    confidence = "medium" if complete and length > 7 else "low"
    if not complete:
        structure = "Low confidence arrangement map"
        fills = "Conservative fills selected"

    refs = {}
    matched = total = 0
    for b in bars:
        if b.label not in ("verse", "verse-variant", "drop") or b.pend:
            continue
        keys = set(k for k in (anchor_key(h) for h in b.hits) if k is not None)
        if not keys:
            continue
        pair = (b.start, b.pos)
        if pair not in refs:
            refs[pair] = keys
            continue
        matched += len(refs[pair] & keys)
        total += len(refs[pair])
    number = F(1.0) if total == 0 else F(clamp(F(matched) / F(total), F(0), F(1)))
    return [structure, phrase, transitions, repeats, fills, confidence], number


class Pattern:
    pass


def generate_local_pattern(sections, style, controls, context):
    has_tempo, tempo, has_sig, num, den = context
    p = Pattern()
    p.bpm = tempo if has_tempo and tempo > 0 else 128.0
    p.numerator = num if has_sig and num >= 1 else 4
    p.denominator = den if has_sig and den >= 1 else 4
    p.sections = [x.copy() for x in sorted(sections, key=lambda x: x.start)]
    p.bars = []
    p.bar_count = 0
    p.summary = (["", "", "", "", "", "low"], F(0))
    if not p.sections:
        return p
    for sec in p.sections:
        sec.label = normalize_label(sec.label)
        sec.end = max(sec.end, sec.start + 1)
        sec.energy = F(clamp(sec.energy, F(0), F(1)))
    p.bar_count = max(0, max(x.end for x in p.sections))
    profile = Profile(style)
    ends = section_end_bars(p.sections)
    letters = assign_letters(p.sections)
    phrases = build_phrases(p.sections, p.bar_count)
    for i in range(p.bar_count):
        sec = section_at_bar(p.sections, i)
        is_end = i in ends
        next_label = section_at_bar(p.sections, i + 1).label if is_end else ""
        letter = letters.get(sec.start, "A")
        reason, seed, letter, hits = generate_bar(sec, i, is_end, profile, letter, next_label, controls, phrases[i])
        p.bars.append(Bar(i, sec, reason, seed, letter, phrases[i], hits))
    repeat_section_grooves(p.bars)
    filter_break_outro_hits(p.bars)
    apply_fill_budget(p.bars)
    add_pre_drop_gap(p.bars)
    reinforce_drops(p.bars)
    limit_section_crashes(p.bars)
    p.summary = summary(p.sections, p.bars)
    return p


def generate_preview_pattern(sections, style, controls, context, descriptors):
    refined = refine_sections(sections, descriptors)
    p = generate_local_pattern(refined, style, controls, context)
    refine_fills_and_crashes(p.bars, descriptors)
    align_repeated_bars(p.bars, descriptors)
    silence_quiet_runs(p.bars, descriptors)
    p.summary = summary(p.sections, p.bars)
    return p


# ----------------------------------------------------------------------------------------
# Cases and output


def g(x):
    return "%.9g" % float(x)


def bar_line(b):
    hits = " ".join("%s %s:%d:%d" % (h[0] or "(placeholder)", g(h[1]), h[2], h[3]) for h in b.hits)
    return "%d %s %d-%d e%s #%d %s | %s | %s | p%d/%d/%d/%d%d | %s" % (
        b.bar, b.label, b.start, b.end, g(b.energy), b.index, b.letter, b.reason, b.seed, b.number, b.pos, b.length,
        int(b.pstart), int(b.pend), hits)


def section_line(sec):
    return "%s %d-%d e%s #%d" % (sec.label, sec.start, sec.end, g(sec.energy), sec.index)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def unit_hash(text):
    return (fnv32(text) % 101) / 100.0


# Score ranges of the synthetic descriptors by the bar's section label: quiet sections
# read as thin and restrained, drops as driven and full, so that every route is taken.
RANGES = {
    "quiet": {4: (0.6, 1.0), 7: (0.0, 0.2), 8: (0.0, 0.2)},
    "drop": {4: (0.0, 0.9), 6: (0.3, 1.0), 7: (0.5, 1.0), 8: (0.4, 1.0)},
}


def synthetic_descriptors(name, sections, bar_count, reliability_low, skip, overrides):
    out = []
    for bar in range(bar_count):
        if bar in skip:
            continue
        label = normalize_label(section_at_bar(sections, bar).label)
        kind = "quiet" if label in ("intro", "break", "outro") else ("drop" if label == "drop" else "other")
        scores = []
        for k in range(1, 11):
            lo, hi = RANGES.get(kind, {}).get(k, (0.0, 1.0))
            if k == 10:
                lo = reliability_low
            scores.append(F(lo + (hi - lo) * unit_hash("%s|%d|%d" % (name, bar, k))))
        for k, value in overrides.get(bar, {}).items():
            scores[k - 1] = F(value)
        scores[8] = F(clamp(scores[6] - scores[7], F(-1), F(1)))
        out.append((bar,) + tuple(scores))
    return out


def default_map():
    return [Sec("intro", 0, 4, 0.35, 0), Sec("build", 4, 8, 0.62, 1), Sec("drop", 8, 16, 0.95, 2),
            Sec("break", 16, 20, 0.20, 3), Sec("outro", 20, 24, 0.40, 4)]


def song_map():
    # Unsorted on purpose, with raw labels, a stretched empty section and a clamped energy.
    return [Sec("Verse", 2, 10, 0.55, 1), Sec("Intro", 0, 2, 0.30, 0), Sec("Pre-Chorus", 10, 12, 0.70, 2),
            Sec("CHORUS", 12, 20, 0.92, 3), Sec("verse", 20, 30, 0.50, 4), Sec("break", 30, 32, 0.15, 5),
            Sec("Bridge", 32, 34, 0.45, 6), Sec("bridge", 34, 34, 0.40, 7), Sec("chorus", 35, 43, 1.30, 8),
            Sec("outro", 43, 44, 0.30, 9)]


def variant_map():
    # Two touching breaks, a drop whose crash comes too soon after the first, and a loud
    # intro after a break that the drop reinforcement fills in.
    return [Sec("intro", 0, 4, 0.25, 0), Sec("verse_variant", 4, 12, 0.58, 1), Sec("build", 12, 16, 0.50, 2),
            Sec("drop", 16, 20, 0.74, 3), Sec("break", 20, 22, 0.10, 4), Sec("break", 22, 23, 0.12, 5),
            Sec("drop", 23, 31, 0.70, 6), Sec("break", 31, 32, 0.10, 7), Sec("Intro", 32, 34, 0.80, 8),
            Sec("verse-variant", 34, 42, 0.60, 9), Sec("outro", 42, 48, 0.35, 10)]


def preview_map():
    return [Sec("intro", 0, 4, 0.22, 0), Sec("build", 4, 8, 0.99, 1), Sec("drop", 8, 16, 0.96, 2),
            Sec("verse", 16, 24, 0.55, 3), Sec("verse", 24, 25, 0.50, 4), Sec("break", 25, 28, 0.18, 5),
            Sec("drop", 28, 36, 0.90, 6), Sec("verse", 36, 44, 0.52, 7), Sec("outro", 44, 48, 0.28, 8)]


def gap_map():
    # Bars 0 and 1 lie before the first section and take the last one.
    return [Sec("verse", 2, 6, 0.5, 0), Sec("drop", 6, 10, 0.9, 1), Sec("verse", 10, 14, 0.5, 2)]


HOST = (True, 124.0, True, 4, 4)
NO_HOST = (False, 0.0, False, 0, 0)

CASES = [
    ("stable default map", False, "edm", [5, 5, 5, 5, 5, 5], NO_HOST, default_map, None),
    ("stable song trap", False, "  Trap Drums ", [3, 5, 5, 8, 2, 7.5], HOST, song_map, None),
    ("stable variants acoustic", False, "acoustic / singer-songwriter drums", [9, 5, 5, 0.5, 9.9, 0], HOST,
     variant_map, None),
    ("stable hardstyle every fill", False, "Hardstyle", [5, 5, 5, 10, 10, 10], (True, 150.0, True, 0, 8),
     song_map, None),
    ("stable house sparse fills", False, "house", [4.9, 5, 5, 2, 9.7, 1.8], HOST, variant_map, None),
    ("stable gap before the first section", False, "pop", [5, 5, 5, 5, 5, 5], HOST, gap_map, None),
    # Unsure on average: the one-bar verse is absorbed.
    ("preview pop", True, "pop", [5, 5, 5, 6, 4, 6], HOST, preview_map, ("pop", 0.1, {3, 30}, {})),
    # The early build reads as a drop and becomes one.
    ("preview edm confident", True, "edm", [5, 5, 5, 5, 5, 5], HOST, preview_map,
     ("edm", 0.55, set(), {4: {7: 0.8, 8: 0.9, 10: 0.7}})),
    ("preview trap default map", True, "trap", [6, 5, 5, 5, 5, 8], NO_HOST, default_map, ("trap", 0.4, {20}, {})),
    ("preview song techno", True, "techno", [5, 5, 5, 7, 5, 5], HOST, song_map, ("techno", 0.5, set(), {})),
]


def main():
    out = []
    p = out.append
    p("#pragma once")
    p("")
    p("// Generated by tests/oneshot/golden/make_pattern_goldens.py; do not edit.")
    p("")
    p("#include <array>")
    p("#include <cstdint>")
    p("#include <span>")
    p("")
    p("namespace patterngoldens")
    p("{")
    p("struct Section")
    p("{")
    p("    const char* label;")
    p("    int32_t start, end;")
    p("    float energy;")
    p("    int32_t index;")
    p("};")
    p("")
    p("struct Descriptor")
    p("{")
    p("    int32_t bar;")
    p("    std::array<float, 10> scores; // s1 to s10")
    p("};")
    p("")
    p("struct PatternCase")
    p("{")
    p("    const char* name;")
    p("    bool preview;")
    p("    const char* style;")
    p("    std::array<float, 6> controls;")
    p("    bool hasTempo;")
    p("    double tempo;")
    p("    bool hasTimeSignature;")
    p("    int32_t numerator, denominator;")
    p("    std::span<const Section> sections;")
    p("    std::span<const Descriptor> descriptors;")
    p("    double bpm;")
    p("    int32_t patternNumerator, patternDenominator, barCount;")
    p("    std::span<const char* const> preparedSections;")
    p("    std::span<const char* const> bars;")
    p("    std::array<const char*, 6> summary;")
    p("    float count;")
    p("};")
    p("")
    rows = []
    for k, (name, preview, style, controls, context, make_map, desc_spec) in enumerate(CASES):
        sections = make_map()
        descriptors = []
        if desc_spec is not None:
            seed, low, skip, overrides = desc_spec
            bar_count = max(x.end for x in sections)
            descriptors = synthetic_descriptors(seed, sections, bar_count, low, skip, overrides)
        if preview:
            pattern = generate_preview_pattern(sections, style, controls, context, descriptors)
        else:
            pattern = generate_local_pattern(sections, style, controls, context)
        p("// %s" % name)
        p("inline constexpr Section sections%d[] = {" % k)
        for sec in sections:
            p('    { "%s", %d, %d, %s, %d },' % (sec.label, sec.start, sec.end, float_literal(sec.energy), sec.index))
        p("};")
        if descriptors:
            p("inline constexpr Descriptor descriptors%d[] = {" % k)
            for d in descriptors:
                p("    { %d, { %s } }," % (d[0], ", ".join(float_literal(x) for x in d[1:])))
            p("};")
        p("inline constexpr const char* prepared%d[] = {" % k)
        for sec in pattern.sections:
            p("    %s," % c_string(section_line(sec)))
        p("};")
        p("inline constexpr const char* bars%d[] = {" % k)
        for b in pattern.bars:
            p("    %s," % c_string(bar_line(b)))
        p("};")
        p("")
        texts, number = pattern.summary
        has_tempo, tempo, has_sig, num, den = context
        rows.append('    { %s, %s, %s, { %s }, %s, %r, %s, %d, %d, sections%d, %s, %r, %d, %d, %d, prepared%d, bars%d, '
                    '{ %s }, %s },' % (
                        c_string(name), "true" if preview else "false", c_string(style),
                        ", ".join(float_literal(x) for x in controls), "true" if has_tempo else "false", tempo,
                        "true" if has_sig else "false", num, den, k, ("descriptors%d" % k) if descriptors else "{}",
                        pattern.bpm, pattern.numerator, pattern.denominator, pattern.bar_count, k, k,
                        ", ".join(c_string(t) for t in texts), float_literal(number)))
    p("inline constexpr PatternCase patternCases[] = {")
    out.extend(rows)
    p("};")
    p("} // namespace patterngoldens")
    print("\n".join(out))


if __name__ == "__main__":
    main()
