"""Output tensors for replay images, made by inverting the library's decoding: the box codes a
detection network would give for a chosen box, the character scores a recognition network would
give for a chosen plate text. Needs numpy.
"""
import numpy as np


def ssd_box_code(prior, box, variance=(0.1, 0.1, 0.2, 0.2)):
    """The four centre-size codes that decode against `prior` (xmin, ymin, xmax, ymax, normalised)
    to `box`, variances not encoded in the target."""
    px0, py0, px1, py1 = [float(v) for v in prior]
    bx0, by0, bx1, by1 = [float(v) for v in box]
    pw, ph = px1 - px0, py1 - py0
    if pw <= 0 or ph <= 0 or bx1 <= bx0 or by1 <= by0:
        raise ValueError("prior and box need positive width and height")
    pcx, pcy = (px0 + px1) * 0.5, (py0 + py1) * 0.5
    bcx, bcy = (bx0 + bx1) * 0.5, (by0 + by1) * 0.5
    return np.array([(bcx - pcx) / pw / variance[0], (bcy - pcy) / ph / variance[1],
                     np.log((bx1 - bx0) / pw) / variance[2], np.log((by1 - by0) / ph) / variance[3]],
                    np.float32)


def plate_scores(text, vocabulary, steps=32, score=0.9, floor=0.001):
    """Class-major character scores (element c * steps + t) that greedy decoding reads as `text`.
    `vocabulary` is the family's character list, the separator last. Character i takes time step
    2i and the separator every other step, so repeated characters stay apart."""
    sep = len(vocabulary) - 1
    chars, i = [], 0
    while i < len(text):  # longest vocabulary entry first: some entries have several letters
        match = max((v for v in vocabulary[:sep] if text.startswith(v, i)), key=len, default=None)
        if match is None:
            raise ValueError("%r is not in the vocabulary" % text[i:])
        chars.append(vocabulary.index(match))
        i += len(match)
    if 2 * len(chars) > steps:
        raise ValueError("text too long for %d steps" % steps)
    out = np.full((len(vocabulary), steps), floor, np.float32)
    for t in range(steps):
        c = chars[t // 2] if t % 2 == 0 and t // 2 < len(chars) else sep
        out[c, t] = score
    return out.ravel()
