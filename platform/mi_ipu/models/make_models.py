#!/usr/bin/python3
"""Makes the probe's test models and their reference outputs (run once; the results are committed).

Needs python3-torch and python3-numpy (Debian). For each model it writes into this folder:
  <name>.onnx, <name>.img (packed with qvipu), <name>_input.nv12 (dense NV12),
  <name>_ref_<output>.f32 (torch's outputs on that input, float32 little-endian, dense NCHW)
and models.txt with what the probe test needs. Fixed seeds: running it again gives the same files
(up to the last bits of the trained weights between torch builds).

  /usr/bin/python3 platform/mi_ipu/models/make_models.py
"""
import os
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import qvipu  # noqa: E402


class Yuv444ToRgb(nn.Module):
    """Full-range BT.601 YUV (0..255 floats) to RGB in 0..1: the first step of every host model."""
    def forward(self, x):
        y, u, v = x[:, 0:1], x[:, 1:2] - 128.0, x[:, 2:3] - 128.0
        r = y + 1.402 * v
        g = y - 0.344136 * u - 0.714136 * v
        b = y + 1.772 * u
        return torch.cat([r, g, b], 1) / 255.0


class Analytic(nn.Module):
    """Fixed weights: a 2x2 mean of the RGB picture and a sigmoid of the horizontal Sobel of luma."""
    def __init__(self):
        super().__init__()
        self.rgb = Yuv444ToRgb()
        sobel = torch.tensor([[-1.0, 0.0, 1.0], [-2.0, 0.0, 2.0], [-1.0, 0.0, 1.0]])
        self.register_buffer("sobel", sobel.view(1, 1, 3, 3) / 255.0)

    def forward(self, x):
        rgb = F.avg_pool2d(self.rgb(x), 2)
        edges = torch.sigmoid(F.conv2d(x[:, 0:1], self.sobel))
        return rgb, edges


class Tiny(nn.Module):
    """Finds which half of the picture holds a bright square, and where (a coarse heat map)."""
    def __init__(self):
        super().__init__()
        self.rgb = Yuv444ToRgb()
        self.c1 = nn.Conv2d(3, 8, 3, stride=2, padding=1)
        self.c2 = nn.Conv2d(8, 8, 3, stride=2, padding=1)
        self.heat = nn.Conv2d(8, 1, 1)
        self.fc = nn.Linear(8 * 8 * 8, 2)

    def forward(self, x):
        f = F.relu(self.c2(F.relu(self.c1(self.rgb(x) - 0.5))))
        heat = self.heat(f)
        cls = self.fc(f.flatten(1)).view(1, 2, 1, 1)
        return cls, heat


def rgb_to_nv12(rgb):
    """uint8 HxWx3 RGB to dense NV12 bytes (full-range BT.601, chroma averaged over 2x2)."""
    r, g, b = [rgb[..., i].astype(np.float64) for i in range(3)]
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = (b - y) / 1.772 + 128.0
    v = (r - y) / 1.402 + 128.0
    h, w = y.shape
    u = u.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    v = v.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    uv = np.stack([u, v], axis=-1)
    clip = lambda a: np.clip(np.rint(a), 0, 255).astype(np.uint8)
    return clip(y).tobytes() + clip(uv).tobytes()


def scene(rng, h, w, left=None):
    img = np.zeros((h, w, 3), np.float64)
    img += np.linspace(20, 90, w)[None, :, None] * rng.uniform(0.5, 1.0, 3)
    img += rng.normal(0, 12, (h, w, 3))
    side = int(rng.integers(h // 5, h // 3))
    if left is None:
        left = bool(rng.integers(0, 2))
    x0 = int(rng.integers(0, w // 2 - side)) + (0 if left else w // 2)
    y0 = int(rng.integers(0, h - side))
    img[y0:y0 + side, x0:x0 + side] = rng.uniform(180, 255, 3)
    return np.clip(img, 0, 255).astype(np.uint8), int(not left), (y0, x0, side)


def yuv_tensor(nv12, h, w):
    return torch.from_numpy(qvipu.nv12_to_yuv444(nv12, h, w).copy())


def train_tiny(h, w, steps=300, seed=7):
    torch.manual_seed(seed)
    torch.set_num_threads(4)
    rng = np.random.default_rng(seed)
    net = Tiny()
    opt = torch.optim.Adam(net.parameters(), lr=3e-3)
    start = time.time()
    for step in range(steps):
        xs, labels, heats = [], [], []
        for _ in range(16):
            img, label, (y0, x0, side) = scene(rng, h, w)
            xs.append(yuv_tensor(rgb_to_nv12(img), h, w))
            labels.append(label)
            m = np.zeros((h, w), np.float32)
            m[y0:y0 + side, x0:x0 + side] = 1.0
            heats.append(torch.from_numpy(m.reshape(h // 4, 4, w // 4, 4).mean(axis=(1, 3))))
        x = torch.cat(xs)
        feats = F.relu(net.c2(F.relu(net.c1(net.rgb(x) - 0.5))))
        cls = net.fc(feats.flatten(1))
        heat = net.heat(feats)[:, 0]
        loss = F.cross_entropy(cls, torch.tensor(labels)) + F.mse_loss(heat, torch.stack(heats))
        opt.zero_grad()
        loss.backward()
        opt.step()
    # Held-out accuracy on seeds apart from training.
    eval_rng = np.random.default_rng(seed + 1000)
    right = 0
    with torch.no_grad():
        for _ in range(200):
            img, label, _ = scene(eval_rng, h, w)
            cls, _ = net(yuv_tensor(rgb_to_nv12(img), h, w))
            right += int(cls.view(2).argmax()) == label
    print("tiny: %d steps, %.1f s CPU, loss %.4f, held-out accuracy %d/200"
          % (steps, time.time() - start, float(loss), right))
    return net.eval()


def export(name, net, h, w, outputs, nv12, notes):
    x = yuv_tensor(nv12, h, w)
    path = os.path.join(HERE, name + ".onnx")
    torch.onnx.export(net, x, path, input_names=["data"], output_names=[o["name"] for o in outputs],
                      opset_version=11, do_constant_folding=True)
    with open(path, "rb") as f:
        onnx_bytes = f.read()
    with open(os.path.join(HERE, name + ".img"), "wb") as f:
        f.write(qvipu.pack_onnx(onnx_bytes, "data", h, w, outputs))
    with open(os.path.join(HERE, name + "_input.nv12"), "wb") as f:
        f.write(nv12)
    with torch.no_grad():
        refs = net(x)
    for o, t in zip(outputs, refs):
        a = t.numpy().astype("<f4")
        assert a.size == int(np.prod(o["shape"])), (o, a.shape)
        a.tofile(os.path.join(HERE, "%s_ref_%s.f32" % (name, o["name"])))
    notes.append("%s %d %d %s" % (name, h, w, " ".join(o["name"] for o in outputs)))


def main():
    notes = []
    rng = np.random.default_rng(2024)
    h, w = 48, 64
    img, _, _ = scene(rng, h, w)
    export("analytic", Analytic().eval(), h, w,
           [{"name": "rgb", "shape": [1, 3, h // 2, w // 2]},
            {"name": "edges", "shape": [1, 1, h - 2, w - 2], "row_pad": 2}],
           rgb_to_nv12(img), notes)
    h, w = 32, 32
    net = train_tiny(h, w)
    img, label, _ = scene(np.random.default_rng(99), h, w, left=False)
    export("tiny", net, h, w,
           [{"name": "cls", "shape": [1, 2, 1, 1]},
            {"name": "heat", "shape": [1, 1, h // 4, w // 4], "row_pad": 8}],
           rgb_to_nv12(img), notes)
    with open(os.path.join(HERE, "models.txt"), "w") as f:
        f.write("# name height width outputs...\n" + "\n".join(notes) + "\n")


if __name__ == "__main__":
    main()
