#!/usr/bin/python3
"""Trains the small SSD vehicle and plate detector on a set from det_data.py, exports it to ONNX
(opset 11), packs it as a host model image and writes its layer description.

  train_det.py --data /tmp/det_train.npz --steps 3000 --out DIR [--threads 6] [--seed 7]

Outputs per scale s (stride 8, 16, 32, 64): loc<s> [1, A*4, h, w] (centre-size codes, variances
0.1 0.1 0.2 0.2), conf<s> [1, A*7, h, w] (class probabilities per prior, background class 4),
pts<s> [1, A*8, h, w] (four points as offsets from the prior centre in prior widths and heights).
The description permutes, flattens and concatenates them, makes the priors on demand and ends in
a key-point detection output layer named "detection_out".
"""
import argparse
import json
import os
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "platform", "mi_ipu", "python"))
import qvipu  # noqa: E402

NET_W, NET_H = 448, 256
NUM_CLASSES = 7
BACKGROUND = 4          # the network has no label 4 of its own
VARIANCE = (0.1, 0.1, 0.2, 0.2)
# (stride, min sizes, aspect ratios) per head
HEADS = [(8, [10.0, 17.0], [3.0]),
         (16, [30.0, 52.0], [3.0, 1.2, 2.0]),
         (32, [80.0, 130.0], [1.2, 2.0]),
         (64, [200.0, 320.0], [1.2, 2.0])]
MODEL_NAME = "zbm_j_lite_fake_448x256_20230620_v29"


def priors_of(stride, mins, ars):
    """Prior boxes as the prior-box layer makes them (offset 0.5, no max size, no flip)."""
    f32 = np.float32
    lh, lw = NET_H // stride, NET_W // stride
    sw, sh = f32(NET_W) / f32(lw), f32(NET_H) / f32(lh)
    sizes = [(f32(s) * np.sqrt(f32(a), dtype=f32), f32(s) / np.sqrt(f32(a), dtype=f32)) for s in mins for a in ars]
    out = np.zeros((lh, lw, len(sizes), 4), np.float64)
    for h in range(lh):
        for w in range(lw):
            cx, cy = (f32(w) + f32(0.5)) * sw, (f32(h) + f32(0.5)) * sh
            for k, (bw, bh) in enumerate(sizes):
                out[h, w, k] = [(float(cx) - float(bw) / 2.) / NET_W, (float(cy) - float(bh) / 2.) / NET_H,
                                (float(cx) + float(bw) / 2.) / NET_W, (float(cy) + float(bh) / 2.) / NET_H]
    return out.astype(np.float32).reshape(-1, 4), len(sizes)


class Yuv444ToRgb(nn.Module):
    def forward(self, x):
        y, u, v = x[:, 0:1], x[:, 1:2] - 128.0, x[:, 2:3] - 128.0
        r = y + 1.402 * v
        g = y - 0.344136 * u - 0.714136 * v
        b = y + 1.772 * u
        return torch.cat([r, g, b], 1) / 255.0 - 0.5


def cbr(i, o, s):
    return nn.Sequential(nn.Conv2d(i, o, 3, s, 1, bias=False), nn.BatchNorm2d(o), nn.ReLU(inplace=True))


class Det(nn.Module):
    def __init__(self):
        super().__init__()
        self.rgb = Yuv444ToRgb()
        self.stem = nn.Sequential(cbr(3, 16, 2), cbr(16, 24, 2))
        self.s8 = nn.Sequential(cbr(24, 32, 2), cbr(32, 32, 1))
        self.s16 = nn.Sequential(cbr(32, 48, 2), cbr(48, 48, 1))
        self.s32 = nn.Sequential(cbr(48, 64, 2), cbr(64, 64, 1))
        self.s64 = nn.Sequential(cbr(64, 96, 2), cbr(96, 96, 1))
        chans = [32, 48, 64, 96]
        self.anchors = [len(m) * len(a) for _, m, a in HEADS]
        self.loc = nn.ModuleList(nn.Conv2d(c, a * 4, 3, 1, 1) for c, a in zip(chans, self.anchors))
        self.conf = nn.ModuleList(nn.Conv2d(c, a * NUM_CLASSES, 3, 1, 1) for c, a in zip(chans, self.anchors))
        self.pts = nn.ModuleList(nn.Conv2d(c, a * 8, 3, 1, 1) for c, a in zip(chans, self.anchors))
        self.export = False

    def forward(self, x):
        f = self.stem(self.rgb(x))
        feats = []
        for m in (self.s8, self.s16, self.s32, self.s64):
            f = m(f)
            feats.append(f)
        outs = []
        for k, f in enumerate(feats):
            a = self.anchors[k]
            loc, conf, pts = self.loc[k](f), self.conf[k](f), self.pts[k](f)
            n, _, h, w = conf.shape
            if self.export:  # probabilities per prior, channel a * C + c as the layers read them
                conf = F.softmax(conf.view(n, a, NUM_CLASSES, h, w), dim=2).view(n, a * NUM_CLASSES, h, w)
            outs += [loc, conf, pts]
        return tuple(outs)


def flat(t, per):
    """[n, A*per, h, w] -> [n, h*w*A, per], the order Permute and Flatten give."""
    n = t.shape[0]
    return t.permute(0, 2, 3, 1).reshape(n, -1, per)


def iou_matrix(a, b):
    lt = np.maximum(a[:, None, :2], b[None, :, :2])
    rb = np.minimum(a[:, None, 2:], b[None, :, 2:])
    wh = np.clip(rb - lt, 0, None)
    inter = wh[..., 0] * wh[..., 1]
    aa = (a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1])
    ab = (b[:, 2] - b[:, 0]) * (b[:, 3] - b[:, 1])
    return inter / (aa[:, None] + ab[None, :] - inter + 1e-9)


def targets(priors, objs):
    """Per prior: class (background 4), location codes, point codes, point weight."""
    P = len(priors)
    cls = np.full(P, BACKGROUND, np.int64)
    loc = np.zeros((P, 4), np.float32)
    pts = np.zeros((P, 8), np.float32)
    pw8 = np.zeros(P, np.float32)
    ignore = np.zeros(P, bool)
    if len(objs) == 0:
        return cls, loc, pts, pw8, ignore
    gt = objs[:, 1:5]
    ov = iou_matrix(priors, gt)
    best_gt = ov.argmax(1)
    best_ov = ov.max(1)
    for g in range(len(gt)):  # every object gets its best prior
        p = ov[:, g].argmax()
        best_gt[p], best_ov[p] = g, 1.0
    pos = best_ov >= 0.45
    ignore = (best_ov >= 0.3) & ~pos
    g = best_gt[pos]
    cls[pos] = objs[g, 0].astype(np.int64)
    pr = priors[pos]
    pw, ph = pr[:, 2] - pr[:, 0], pr[:, 3] - pr[:, 1]
    pcx, pcy = (pr[:, 0] + pr[:, 2]) / 2, (pr[:, 1] + pr[:, 3]) / 2
    b = gt[g]
    bw, bh = np.maximum(b[:, 2] - b[:, 0], 1e-4), np.maximum(b[:, 3] - b[:, 1], 1e-4)
    loc[pos] = np.stack([((b[:, 0] + b[:, 2]) / 2 - pcx) / pw / VARIANCE[0],
                         ((b[:, 1] + b[:, 3]) / 2 - pcy) / ph / VARIANCE[1],
                         np.log(bw / pw) / VARIANCE[2], np.log(bh / ph) / VARIANCE[3]], 1)
    p8 = objs[g, 5:13]
    pts[pos] = np.stack([(p8[:, i] - (pcx if i % 2 == 0 else pcy)) / (pw if i % 2 == 0 else ph) for i in range(8)], 1)
    pw8[pos] = np.where(objs[g, 0] == 0, 1.0, 0.2)
    return cls, loc, pts, pw8, ignore


def loss_fn(out, batch, priors_t):
    locs = torch.cat([flat(out[3 * k], 4) for k in range(len(HEADS))], 1)
    confs = torch.cat([flat(out[3 * k + 1], NUM_CLASSES) for k in range(len(HEADS))], 1)
    ptss = torch.cat([flat(out[3 * k + 2], 8) for k in range(len(HEADS))], 1)
    cls, loc, pts, pw8, ignore = batch
    pos = cls != BACKGROUND
    npos = max(int(pos.sum()), 1)
    ce = F.cross_entropy(confs.reshape(-1, NUM_CLASSES), cls.reshape(-1), reduction="none").view(cls.shape)
    neg_ce = ce.detach().clone()
    neg_ce[pos | ignore] = 0
    nneg = torch.clamp(3 * pos.sum(1, keepdim=True), min=16)
    rank = neg_ce.argsort(1, descending=True).argsort(1)
    neg = rank < nneg
    l_cls = (ce[pos].sum() + ce[neg].sum()) / npos
    l_loc = F.smooth_l1_loss(locs[pos], loc[pos], reduction="sum") / npos
    l_pts = (F.smooth_l1_loss(ptss[pos], pts[pos], reduction="none").sum(1) * pw8[pos]).sum() / npos
    return l_cls + l_loc + 0.5 * l_pts, (l_cls.item(), l_loc.item(), l_pts.item())


def ordered(values):
    return [{"order": i, "value": v} for i, v in enumerate(values)]


def layer(order, name, kind, bottoms, param):
    return {"order": order, "value": {"layer_name": name, "layer_type": kind,
                                      "bottom_name": ordered(bottoms), "layer_param": param}}


def description(shapes, conf_threshold):
    """The CPU layers after the network: normal -> Permute -> Flatten -> Concat, priors on demand,
    key-point detection output."""
    L = []
    o = 0
    names = {"loc": [], "conf": [], "pts": [], "prior": []}
    for k, (stride, mins, ars) in enumerate(HEADS):
        for j, kind in enumerate(("loc", "conf", "pts")):
            n = "%s%d" % (kind, stride)
            L.append(layer(o, n, "normal", [], {"top_name": ordered([n]), "shape": ordered(shapes[n]),
                                                  "data_NO": 3 * k + j}))
            o += 1
    L.append(layer(o, "data", "normal", [], {"top_name": ordered(["data"]),
                                             "shape": ordered([1, 3, NET_H, NET_W]), "data_NO": -1}))
    o += 1
    for k, (stride, mins, ars) in enumerate(HEADS):
        for kind in ("loc", "conf", "pts"):
            n = "%s%d" % (kind, stride)
            L.append(layer(o, n + "_perm", "Permute", [n], {"top_name": ordered([n + "_perm"]),
                                                            "permute_param": ordered([0, 2, 3, 1])}))
            L.append(layer(o + 1, n + "_flat", "Flatten", [n + "_perm"],
                           {"top_name": ordered([n + "_flat"]), "axis": 1, "end_axis": -1}))
            o += 2
            names[kind].append(n + "_flat")
        pn = "prior%d" % stride
        L.append(layer(o, pn, "priorbox", ["conf%d" % stride, "data"], {
            "top_name": ordered([pn]), "min_size": ordered(mins), "max_size": [],
            "aspect_ratio": ordered(ars), "flip": False, "clip": False, "use_default_aspect_ratio": False,
            "variance": ordered(list(VARIANCE)), "offset": 0.5, "static_data": 0}))
        o += 1
        names["prior"].append(pn)
    for kind in ("loc", "conf", "pts"):
        L.append(layer(o, kind + "_cat", "Concat", names[kind], {"top_name": ordered([kind + "_cat"]), "axis": 1}))
        o += 1
    L.append(layer(o, "prior_cat", "Concat", names["prior"], {"top_name": ordered(["prior_cat"]), "axis": 2,
                                                               "static_data": 0}))
    o += 1
    L.append(layer(o, "detection_out", "detectionPointOutput", ["loc_cat", "conf_cat", "pts_cat", "prior_cat"], {
        "top_name": ordered(["detection_out"]), "num_classes": NUM_CLASSES, "share_location": True,
        "background_label_id": BACKGROUND, "nms_threshold": 0.45, "nms_top_k": 200, "code_type": 1,
        "keep_top_k": 100, "confidence_threshold": conf_threshold, "variance_encoded_in_target": False,
        "use_soft_nms": False}))
    return L


def export(model, out_dir, conf_threshold):
    model.eval()
    model.export = True
    x = torch.full((1, 3, NET_H, NET_W), 128.0)
    with torch.no_grad():
        outs = model(x)
    names = []
    for stride, _, _ in HEADS:
        names += ["loc%d" % stride, "conf%d" % stride, "pts%d" % stride]
    onnx_path = os.path.join(out_dir, MODEL_NAME + ".onnx")
    torch.onnx.export(model, x, onnx_path, opset_version=11, input_names=["data"], output_names=names)
    shapes = {n: list(o.shape) for n, o in zip(names, outs)}
    with open(onnx_path, "rb") as f:
        img = qvipu.pack_onnx(f.read(), "data", NET_H, NET_W,
                              [{"name": n, "shape": shapes[n], "format": "f32"} for n in names])
    with open(os.path.join(out_dir, MODEL_NAME + ".img"), "wb") as f:
        f.write(img)
    os.remove(onnx_path)  # the image holds it
    with open(os.path.join(out_dir, MODEL_NAME + ".json"), "w") as f:
        json.dump(description(shapes, conf_threshold), f, indent=1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--steps", type=int, default=3000)
    ap.add_argument("--minutes", type=float, default=0, help="wall-clock budget; ends earlier than --steps")
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--threads", type=int, default=6)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--conf", type=float, default=0.5, help="confidence threshold of the output layer")
    ap.add_argument("--out", required=True)
    ap.add_argument("--checkpoint", default="")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    rng = np.random.default_rng(a.seed)
    model = Det()
    if a.steps:
        d = np.load(a.data)
        images, counts, objs = d["images"], d["counts"], d["objects"]
        starts = np.concatenate([[0], np.cumsum(counts)])
        priors = np.concatenate([priors_of(*h)[0] for h in HEADS])
        tg = [targets(priors, objs[starts[i]:starts[i + 1]]) for i in range(len(images))]
    if a.checkpoint and os.path.exists(a.checkpoint):
        model.load_state_dict(torch.load(a.checkpoint))
    opt = torch.optim.AdamW(model.parameters(), lr=a.lr, weight_decay=1e-4)
    t0, c0 = time.time(), time.process_time()
    model.train()
    import math
    for step in range(a.steps):
        # warm-up then cosine decay over the steps or the time budget, whichever ends first
        frac = step / a.steps
        if a.minutes:
            frac = max(frac, (time.time() - t0) / (60 * a.minutes))
        if frac >= 1:
            break
        for grp in opt.param_groups:
            grp["lr"] = a.lr * min(1.0, step / 50 + 0.02) * 0.5 * (1 + math.cos(math.pi * frac))
        idx = rng.integers(0, len(images), a.batch)
        x = torch.from_numpy(images[idx].astype(np.float32))
        # brightness and contrast jitter on luma only: the colours stay those of the scene
        g = torch.from_numpy(rng.uniform(0.7, 1.3, (a.batch, 1, 1, 1)).astype(np.float32))
        o = torch.from_numpy(rng.uniform(-25, 25, (a.batch, 1, 1, 1)).astype(np.float32))
        x[:, :1] = torch.clamp(x[:, :1] * g + o, 0, 255)
        batch = [torch.from_numpy(np.stack([tg[i][k] for i in idx])) for k in range(5)]
        out = model(x)
        loss, parts = loss_fn(out, batch, None)
        opt.zero_grad()
        loss.backward()
        opt.step()
        if step % 50 == 0:
            print("step %d loss %.3f cls %.3f loc %.3f pts %.3f  %.0fs wall %.0fs cpu" %
                  ((step, loss.item()) + parts + (time.time() - t0, time.process_time() - c0)), flush=True)
        if a.checkpoint and step % 500 == 499:
            torch.save(model.state_dict(), a.checkpoint)
    if a.checkpoint and a.steps:
        torch.save(model.state_dict(), a.checkpoint)
    os.makedirs(a.out, exist_ok=True)
    export(model, a.out, a.conf)
    print("cpu minutes %.1f" % ((time.process_time() - c0) / 60))


if __name__ == "__main__":
    main()
