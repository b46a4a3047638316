"""Recomputes prior boxes and Permute index maps with numpy from the description alone and
checks runner_layer_dump's output bit for bit.

  layer_reference.py RUNNER_LAYER_DUMP DESC.json NAME:N,C,H,W[:ROW_FLOATS] ...
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

f32 = np.float32


def ordered(lst):
    return [e["value"] for e in sorted(lst, key=lambda e: e["order"])]


def aspect_list(p):
    ars = [f32(1.0)] if p["use_default_aspect_ratio"] else []
    for a in ordered(p["aspect_ratio"]):
        a = f32(a)
        if any(abs(float(a) - float(b)) < 1e-6 for b in ars):
            continue
        ars.append(a)
        if p["flip"]:
            ars.append(f32(1.0) / a)
    return ars


def prior_boxes(p, lh, lw, ih, iw):
    mins = [f32(x) for x in ordered(p["min_size"])]
    maxs = [f32(x) for x in ordered(p["max_size"])]
    ars = aspect_list(p)
    use_default = p["use_default_aspect_ratio"]
    npri = len(maxs) + len(mins) * len(ars)
    sw, sh = p.get("step_w", 0), p.get("step_h", 0)
    if sw == 0 or sh == 0:
        sw, sh = f32(iw) / f32(lw), f32(ih) / f32(lh)
    else:
        sw, sh = f32(sw), f32(sh)
    off = f32(p["offset"])
    sizes = []
    for l, s in enumerate(mins):
        if use_default:
            sizes.append((s, s))
            if maxs:
                m = np.sqrt(s * maxs[l], dtype=f32)
                sizes.append((m, m))
        for a in ars:
            if use_default and abs(float(a) - 1.0) < 1e-6:
                continue
            r = np.sqrt(a, dtype=f32)
            sizes.append((s * r, s / r))
    out = np.zeros((lh, lw, npri, 4), np.float64)
    for h in range(lh):
        for w in range(lw):
            cx = (f32(w) + off) * sw
            cy = (f32(h) + off) * sh
            for k, (bw, bh) in enumerate(sizes[:npri]):
                out[h, w, k] = [(float(cx) - float(bw) / 2.) / iw, (float(cy) - float(bh) / 2.) / ih,
                                (float(cx) + float(bw) / 2.) / iw, (float(cy) + float(bh) / 2.) / ih]
    coords = out.astype(f32).ravel()
    if p["clip"] and p.get("static_data", 1) != 0:
        coords = np.clip(coords, f32(0), f32(1))
    var = np.tile(np.array(ordered(p["variance"]), f32), coords.size // 4)
    return np.concatenate([coords, var])


def permute_map(shape, order, row_floats):
    n = len(shape)
    idx = np.arange(int(np.prod(shape))).reshape(shape)     # dense input index of each element
    moved = np.transpose(idx, order).ravel().astype(np.int64)
    c = shape[-1]
    pad = 0 if row_floats in (0, c) or c % row_floats == 0 else row_floats - c % row_floats
    return (moved + pad * (moved // c)).astype(np.int32)


def main():
    dump, desc_path, outputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    shapes, rows = {}, {}
    for o in outputs:
        name, dims, *rest = o.split(":")
        shapes[name] = [int(x) for x in dims.split(",")]
        rows[name] = int(rest[0]) if rest else shapes[name][3]
    with open(desc_path) as f:
        desc = ordered(json.load(f))
    tmp = tempfile.mkdtemp()
    subprocess.run([dump, desc_path, tmp] + outputs, check=True, stdout=subprocess.DEVNULL)
    for layer in desc:
        p = layer["layer_param"]
        top = ordered(p["top_name"])[0]
        bottoms = ordered(layer["bottom_name"])
        for b in bottoms:
            shapes.setdefault(b, None)
        if layer["layer_type"] == "normal":
            shapes[top] = [x for x in ordered(p["shape"])]
            continue
        got_path = os.path.join(tmp, top + ".bin")
        if layer["layer_type"] == "priorbox":
            fm, img = shapes[bottoms[0]], shapes[bottoms[1]]
            want = prior_boxes(p, fm[2], fm[3], img[2], img[3])
            got = np.fromfile(got_path, f32)
        elif layer["layer_type"] == "Permute":
            order = ordered(p["permute_param"])
            want = permute_map(shapes[bottoms[0]], order, rows.get(bottoms[0], 0))
            got = np.fromfile(got_path, np.int32)
        else:
            continue
        if got.shape != want.shape or not np.array_equal(got, want):
            bad = np.nonzero(got != want)[0] if got.shape == want.shape else []
            print("%s differs: %d values, first at %s" % (top, len(bad), bad[:5]))
            return 1
        print("%s: %d values identical" % (top, want.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
