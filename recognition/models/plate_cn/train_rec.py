#!/usr/bin/python3
"""Trains the Chinese plate recogniser (128 x 64 YUV input; outputs chars [1,86,1,32] class-major
softmax, CTC with the separator class 85 as blank; types [1,40,1,1] softmax) and exports ONNX.

  nice /usr/bin/python3 train_rec.py --seed 1 --samples 40000 --minutes 20 --out OUT_DIR
"""
import argparse
import multiprocessing as mp
import os
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plate_synth as ps  # noqa: E402


class Yuv444ToRgb(nn.Module):
    def forward(self, x):
        y, u, v = x[:, 0:1], x[:, 1:2] - 128.0, x[:, 2:3] - 128.0
        return torch.cat([y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u], 1) / 255.0 - 0.5


def cbr(i, o, s):
    return nn.Sequential(nn.Conv2d(i, o, 3, stride=s, padding=1, bias=False), nn.BatchNorm2d(o), nn.ReLU(inplace=True))


class PlateRec(nn.Module):
    def __init__(self, n_chars=86, n_types=40):
        super().__init__()
        self.rgb = Yuv444ToRgb()
        self.body = nn.Sequential(cbr(3, 16, 2), cbr(16, 32, 2), cbr(32, 48, 1),
                                  cbr(48, 64, (2, 1)), cbr(64, 64, 1), cbr(64, 96, (2, 1)))
        self.squash = nn.Sequential(nn.Conv2d(96, 128, (4, 3), padding=(0, 1), bias=False),
                                    nn.BatchNorm2d(128), nn.ReLU(inplace=True))
        self.seq = nn.Sequential(nn.Conv2d(128, 128, (1, 5), padding=(0, 2)), nn.ReLU(inplace=True))
        self.cls = nn.Conv2d(128, n_chars, 1)
        self.type_head = nn.Linear(96, n_types)

    def forward(self, x, train=False):
        f = self.body(self.rgb(x))             # N,96,4,32
        s = self.squash(f)                     # N,128,1,32
        s = s + self.seq(s)
        logits = self.cls(s)                   # N,86,1,32
        tl = self.type_head(f.mean(dim=(2, 3)))
        if train:
            return logits, tl
        return F.softmax(logits, 1), F.softmax(tl, 1).view(-1, tl.shape[1], 1, 1)


def make_batch(args):
    seed, n = args
    rng = np.random.default_rng(seed)
    xs, labels, types = [], [], []
    for _ in range(n):
        rgb, ids, t, _ = ps.render_plate(rng)
        xs.append(ps.rgb_to_yuv444(rgb).astype(np.uint8))
        labels.append(ids)
        types.append(t)
    return np.stack(xs), labels, np.array(types)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--samples", type=int, default=40000)
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--workers", type=int, default=3)
    ap.add_argument("--out", default=".")
    a = ap.parse_args()
    torch.manual_seed(a.seed)
    torch.set_num_threads(4)
    t0 = time.time()
    chunk = 500
    with mp.Pool(a.workers) as pool:
        parts = pool.map(make_batch, [(a.seed * 100000 + k, chunk) for k in range(a.samples // chunk)])
    X = np.concatenate([p[0] for p in parts])
    L = sum((p[1] for p in parts), [])
    T = np.concatenate([p[2] for p in parts])
    print("rendered %d in %.0f s" % (len(X), time.time() - t0), flush=True)
    net = PlateRec()
    opt = torch.optim.AdamW(net.parameters(), 2e-3, weight_decay=1e-4)
    ctc = nn.CTCLoss(blank=ps.BLANK, zero_infinity=True)
    bs = 64
    deadline = time.time() + a.minutes * 60
    step = 0
    total_steps_est = None
    while time.time() < deadline:
        idx = np.random.default_rng(step).choice(len(X), bs, replace=False)
        x = torch.from_numpy(X[idx].astype(np.float32))
        # a small random shift so the alignment's error is covered as well
        if step % 2:
            x = torch.roll(x, shifts=(int(np.random.randint(-2, 3)), int(np.random.randint(-3, 4))), dims=(2, 3))
        tgt = [L[i] for i in idx]
        logits, tl = net(x, train=True)
        lp = F.log_softmax(logits[:, :, 0, :], 1).permute(2, 0, 1)  # T,N,C
        targets = torch.tensor(sum(tgt, []), dtype=torch.long)
        loss = ctc(lp, targets, torch.full((bs,), 32, dtype=torch.long),
                   torch.tensor([len(t) for t in tgt], dtype=torch.long))
        loss = loss + 0.5 * F.cross_entropy(tl, torch.from_numpy(T[idx]).long())
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        frac = 1 - (deadline - time.time()) / (a.minutes * 60)
        for g in opt.param_groups:
            g["lr"] = 2e-3 * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * min(1.0, frac))))
        if step % 100 == 0:
            print("step %d loss %.3f %.0f s" % (step, loss.item(), time.time() - t0), flush=True)
            torch.save(net.state_dict(), os.path.join(a.out, "rec_state.pt"))
    torch.save(net.state_dict(), os.path.join(a.out, "rec_state.pt"))
    print("trained %d steps, %.1f CPU-min wall %.1f min" % (step, time.process_time() / 60, (time.time() - t0) / 60), flush=True)


if __name__ == "__main__":
    main()
