#!/usr/bin/python3
"""Renders a training set of synthetic scenes at the network input size, the way the camera sees
them: a frame of 960 x 540 to 1920 x 1080 pixels scaled down bilinearly without smoothing (as the
scaler does) and carried through NV12.

  det_data.py --seed 1 --count 4000 --out /tmp/det_train.npz [--jobs 6]
"""
import argparse
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scene_gen  # noqa: E402

NET_W, NET_H = 448, 256
FRAME_SIZES = [(960, 540), (1280, 720), (1600, 900), (1920, 1080)]


def resize_linear(img, w, h):
    """Bilinear resize with pixel centres at +0.5 and no smoothing, as the scaler does."""
    H, W = img.shape[:2]
    fx = (np.arange(w, dtype=np.float32) + 0.5) * (W / w) - 0.5
    fy = (np.arange(h, dtype=np.float32) + 0.5) * (H / h) - 0.5
    fx, fy = np.clip(fx, 0, W - 1), np.clip(fy, 0, H - 1)
    x0, y0 = np.floor(fx).astype(int), np.floor(fy).astype(int)
    x1, y1 = np.minimum(x0 + 1, W - 1), np.minimum(y0 + 1, H - 1)
    ax, ay = (fx - x0)[None, :, None], (fy - y0)[:, None, None]
    a = img.astype(np.float32)
    top = a[y0][:, x0] * (1 - ax) + a[y0][:, x1] * ax
    bot = a[y1][:, x0] * (1 - ax) + a[y1][:, x1] * ax
    return top * (1 - ay) + bot * ay


def yuv444_of(rgb):
    """The network's input for an RGB picture: Y, U, V planes (uint8) after an NV12 trip."""
    h, w = rgb.shape[:2]
    nv = np.frombuffer(scene_gen.rgb_to_nv12(rgb), np.uint8)
    y = nv[:h * w].reshape(h, w)
    uv = nv[h * w:].reshape(h // 2, w // 2, 2).repeat(2, 0).repeat(2, 1)
    return np.stack([y, uv[..., 0], uv[..., 1]])


def one(args):
    seed, i = args
    rng = np.random.default_rng([seed, i, 99])
    W, H = FRAME_SIZES[rng.integers(len(FRAME_SIZES))]
    rgb, objs = scene_gen.scene(seed, i, W, H)
    small = np.clip(np.rint(resize_linear(rgb, NET_W, NET_H)), 0, 255).astype(np.uint8)
    rows = []  # label, x0, y0, x1, y1, 8 point values; normalised
    for lab, b, c in objs:
        box = [b[0] / W, b[1] / H, b[2] / W, b[3] / H]
        if c is None:
            pts = [box[0], box[1], box[2], box[1], box[0], box[3], box[2], box[3]]
        else:
            pts = [v for (x, y) in c for v in (x / W, y / H)]
        rows.append([lab] + box + pts)
    return yuv444_of(small), np.array(rows, np.float32).reshape(-1, 13)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=6)
    a = ap.parse_args()
    with multiprocessing.Pool(a.jobs) as pool:
        res = pool.map(one, [(a.seed, i) for i in range(a.count)], chunksize=8)
    images = np.stack([r[0] for r in res])
    counts = np.array([len(r[1]) for r in res], np.int32)
    objs = np.concatenate([r[1] for r in res]) if counts.sum() else np.zeros((0, 13), np.float32)
    np.savez(a.out, images=images, counts=counts, objects=objs)


if __name__ == "__main__":
    main()
