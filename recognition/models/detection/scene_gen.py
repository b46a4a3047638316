#!/usr/bin/python3
"""Synthetic road scenes with vehicles and Chinese plates, for training and checking the vehicle
and plate detector. Seeded and deterministic: scene(seed, index, width, height) always draws the
same picture with the same boxes.

Needs numpy, python3-pil and a CJK font (fonts-wqy-zenhei or fonts-droid-fallback). No real plate
image is used: plates are drawn from the family colours and a character list.

Labels follow the detector's network: 0 plate, 1 vehicle front, 2 vehicle rear, 3 whole vehicle.
Boxes are (x0, y0, x1, y1) in pixels of the frame; plates also carry their four corners in the
order top-left, top-right, bottom-left, bottom-right.

  scene_gen.py --seed 2 --count 100 --width 1920 --height 1080 --out DIR
writes DIR/NNNN.nv12 (dense NV12) and DIR/truth.json.
"""
import argparse
import io
import json
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

CJK_FONTS = ["/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
             "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"]
LATIN_FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Bold.ttf"]
PROVINCES = "京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼"
LETTERS = "ABCDEFGHJKLMNPQRSTUVWXYZ"
ALNUM = LETTERS + "0123456789"
# Plate families: background, text colour, characters after the province.
FAMILIES = [
    ("blue", (20, 60, 180), (245, 245, 245), 6),
    ("yellow", (235, 190, 20), (10, 10, 10), 6),
    ("green", (90, 200, 120), (10, 10, 10), 7),
    ("white", (240, 240, 240), (10, 10, 10), 6),
    ("black", (15, 15, 15), (245, 245, 245), 6),
]
SIGN_WORDS = ["出口", "停车场", "限速", "收费站", "服务区", "前方施工", "快递", "物流", "搬家", "超市"]

_font_cache = {}


def font(path, size):
    key = (path, size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(path, size)
    return _font_cache[key]


def cjk_font_path():
    for p in CJK_FONTS:
        if os.path.exists(p):
            return p
    raise RuntimeError("no CJK font: install fonts-wqy-zenhei")


def draw_plate(rng, w):
    """An RGB plate picture of width w (height w / 3.14 or two-row 2:1) and its text."""
    fam = FAMILIES[rng.integers(len(FAMILIES))]
    _, bg, fg, n = fam
    h = max(4, int(round(w / 3.14)))
    img = Image.new("RGB", (w, h), bg)
    d = ImageDraw.Draw(img)
    if fam[0] == "green":  # new-energy plates fade from white-green to green
        top = np.array([200, 240, 210], np.float32)
        bot = np.array(bg, np.float32)
        t = np.linspace(0, 1, h, dtype=np.float32)[:, None, None]
        arr = (top * (1 - t) + bot * t).repeat(w, axis=1).astype(np.uint8)
        img = Image.fromarray(arr)
        d = ImageDraw.Draw(img)
    border = max(1, w // 60)
    d.rectangle([border, border, w - 1 - border, h - 1 - border], outline=fg, width=max(1, border // 2 + 1))
    text = PROVINCES[rng.integers(len(PROVINCES))] + LETTERS[rng.integers(len(LETTERS))]
    text += "".join(ALNUM[rng.integers(len(ALNUM))] for _ in range(n - 1))
    step = (w - 4 * border) / (len(text) + 0.8)
    ch = int(min(h * 0.72, step / 0.62))
    if ch >= 3:
        fc = font(cjk_font_path(), int(min(h * 0.72, step * 1.05)))
        fl = font(LATIN_FONTS[rng.integers(len(LATIN_FONTS))], ch)
        x = 2 * border + step * 0.2
        for i, c in enumerate(text):
            f = fc if i == 0 else fl
            d.text((x, (h - f.size) / 2 - f.size * 0.08), c, fill=fg, font=f)
            x += step + (step * 0.4 if i == 1 else 0)
    return img, text


def lamp(d, box, colour, glow):
    d.ellipse(box, fill=colour, outline=glow)


def draw_vehicle(rng, vw, front, night):
    """RGBA picture of a vehicle seen from the front or the rear, the plate's place in it and the
    front/rear box (relative to the picture)."""
    vh = int(vw * rng.uniform(0.72, 0.98))
    img = Image.new("RGBA", (vw, vh), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    col = tuple(int(c) for c in rng.integers(20, 235, 3))
    if rng.random() < 0.3:
        g = int(rng.integers(30, 230))
        col = (g, g, g)
    roof = rng.uniform(0.12, 0.25)
    glass_bottom = rng.uniform(0.38, 0.5)
    # body: roof narrower than the lower part
    d.polygon([(vw * roof, 0), (vw * (1 - roof), 0), (vw * 0.97, vh * glass_bottom),
               (vw, vh * 0.95), (0, vh * 0.95), (vw * 0.03, vh * glass_bottom)], fill=col + (255,))
    glass = tuple(int(c) for c in rng.integers(20, 90, 3))
    d.polygon([(vw * (roof + 0.04), vh * 0.06), (vw * (1 - roof - 0.04), vh * 0.06),
               (vw * 0.92, vh * (glass_bottom - 0.03)), (vw * 0.08, vh * (glass_bottom - 0.03))],
              fill=glass + (255,))
    # wheels peeking below
    d.rectangle([vw * 0.08, vh * 0.9, vw * 0.22, vh - 1], fill=(15, 15, 15, 255))
    d.rectangle([vw * 0.78, vh * 0.9, vw * 0.92, vh - 1], fill=(15, 15, 15, 255))
    ly = vh * rng.uniform(0.55, 0.66)
    lw, lh = vw * rng.uniform(0.12, 0.2), vh * rng.uniform(0.06, 0.1)
    if front:
        lc = (255, 255, 230) if night or rng.random() < 0.5 else (200, 200, 190)
        # grille
        d.rectangle([vw * 0.32, ly, vw * 0.68, ly + lh * 1.2], fill=(40, 40, 40, 255))
    else:
        lc = (220, 20, 20) if rng.random() < 0.7 else (150, 20, 20)
    lamp(d, [vw * 0.05, ly, vw * 0.05 + lw, ly + lh], lc + (255,), (90, 90, 90, 255))
    lamp(d, [vw * 0.95 - lw, ly, vw * 0.95, ly + lh], lc + (255,), (90, 90, 90, 255))
    # bumper
    d.rectangle([vw * 0.02, vh * 0.86, vw * 0.98, vh * 0.93], fill=tuple(max(0, c - 40) for c in col) + (255,))
    # text on the vehicle (a distractor) on some rears and vans
    if rng.random() < 0.25:
        word = SIGN_WORDS[rng.integers(len(SIGN_WORDS))]
        sz = max(6, int(vh * 0.08))
        d.text((vw * 0.3, vh * 0.45), word, fill=tuple(int(c) for c in rng.integers(0, 255, 3)) + (255,),
               font=font(cjk_font_path(), sz))
    pw = vw * rng.uniform(0.2, 0.26)
    px = vw * 0.5 - pw / 2 + vw * rng.uniform(-0.04, 0.04)
    py = vh * rng.uniform(0.7, 0.8)
    part = (0.0, glass_bottom - 0.05, 1.0, 1.0)
    return img, (px, py, pw), part


def homography(src, dst):
    a = []
    for (x, y), (u, v) in zip(src, dst):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y, -u])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y, -v])
    _, _, vt = np.linalg.svd(np.array(a, np.float64))
    h = vt[-1].reshape(3, 3)
    return h / h[2, 2]


def apply_h(h, pts):
    p = np.asarray(pts, np.float64)
    q = np.c_[p, np.ones(len(p))] @ h.T
    return q[:, :2] / q[:, 2:3]


def background(rng, W, H, night):
    horizon = rng.uniform(0.15, 0.45)
    sky = tuple(int(v) for v in rng.integers(120, 230, 3))
    road = tuple(int(v) for v in np.array([rng.integers(60, 130)] * 3) + rng.integers(-10, 10, 3))
    pil = Image.new("RGB", (W, H), road)
    ImageDraw.Draw(pil).rectangle([0, 0, W, int(H * horizon)], fill=sky)
    d = ImageDraw.Draw(pil)
    # buildings and trees along the horizon
    for _ in range(int(rng.integers(2, 9))):
        bw, bh = W * rng.uniform(0.05, 0.25), H * rng.uniform(0.05, 0.3)
        bx = rng.uniform(-0.1, 1) * W
        c = tuple(int(v) for v in rng.integers(40, 200, 3))
        d.rectangle([bx, H * horizon - bh, bx + bw, H * horizon], fill=c)
        for _ in range(int(rng.integers(0, 8))):
            wx, wy = bx + rng.uniform(0, bw), H * horizon - rng.uniform(0, bh)
            d.rectangle([wx, wy, wx + bw * 0.05, wy + bh * 0.05], fill=(30, 30, 40))
    # lane markings
    for i in range(int(rng.integers(1, 5))):
        x0 = rng.uniform(0, 1) * W
        d.line([(x0, H), (W * 0.5 + (x0 - W * 0.5) * 0.1, H * horizon)], fill=(230, 230, 230),
               width=max(1, int(W * 0.006)))
    # stop line or zebra
    if rng.random() < 0.3:
        yz = H * rng.uniform(horizon + 0.1, 0.95)
        for k in range(12):
            d.rectangle([k * W / 12, yz, k * W / 12 + W / 30, yz + H * 0.03], fill=(220, 220, 220))
    return pil, horizon


def sign(rng, pil, W, H, scale):
    """A road sign or shop board with text: the plate-like distractors."""
    d = ImageDraw.Draw(pil)
    word = SIGN_WORDS[rng.integers(len(SIGN_WORDS))]
    if rng.random() < 0.5:
        word += "".join(ALNUM[rng.integers(len(ALNUM))] for _ in range(int(rng.integers(1, 4))))
    sz = int(rng.uniform(20, 90) * scale)
    f = font(cjk_font_path(), max(6, sz))
    tw = int(d.textlength(word, font=f)) + sz
    th = int(sz * 1.5)
    x, y = rng.uniform(0, W - tw), rng.uniform(0, H * 0.6)
    bg = [(20, 90, 40), (20, 60, 170), (240, 240, 240), (230, 190, 30), (200, 30, 30)][rng.integers(5)]
    fg = (250, 250, 250) if sum(bg) < 400 else (10, 10, 10)
    d.rectangle([x, y, x + tw, y + th], fill=bg, outline=fg, width=max(1, sz // 10))
    d.text((x + sz / 2, y + sz * 0.2), word, fill=fg, font=f)
    if rng.random() < 0.5:  # pole
        d.rectangle([x + tw / 2 - sz / 8, y + th, x + tw / 2 + sz / 8, min(H, y + th + sz * 4)], fill=(120, 120, 120))


def scene(seed, index, W, H, empty_rate=0.15):
    """One frame: an RGB uint8 array and its objects [(label, box, corners or None)]."""
    rng = np.random.default_rng([seed, index])
    scale = W / 1920.0
    night = rng.random() < 0.2
    pil, horizon = background(rng, W, H, night)
    for _ in range(int(rng.integers(0, 4))):
        sign(rng, pil, W, H, scale)
    objects = []
    n = 0 if rng.random() < empty_rate else int(rng.integers(1, 5))
    placed = []
    for _ in range(n):
        for _attempt in range(10):
            plate_w = rng.uniform(60, 400) * scale
            vw = plate_w / rng.uniform(0.2, 0.26)
            if vw > W * 0.98:
                continue
            front = rng.random() < 0.6
            vimg, (px, py, pw), part = draw_vehicle(rng, int(vw), front, night)
            vw, vh = vimg.size
            x = rng.uniform(0, W - vw)
            ylo = max(0.0, H * horizon - vh * 0.5)
            if H - vh <= ylo:
                continue
            y = rng.uniform(ylo, H - vh)
            box = (x, y, x + vw, y + vh)
            if any(min(b[2], box[2]) - max(b[0], box[0]) > 0 and min(b[3], box[3]) - max(b[1], box[1]) > 0
                   for b in placed):
                continue
            break
        else:
            continue
        plate, _ = draw_plate(rng, max(8, int(round(pw))))
        ph = plate.size[1]
        vimg.paste(plate, (int(px), int(py)))
        pc = [(int(px), int(py)), (int(px) + plate.size[0], int(py)),
              (int(px), int(py) + ph), (int(px) + plate.size[0], int(py) + ph)]
        # perspective: the vehicle turned by up to 20 degrees about its vertical axis and tilted
        yaw = math.radians(rng.uniform(-20, 20))
        shrink = math.cos(yaw)
        near = 1 + 0.25 * math.sin(abs(yaw))
        src = [(0, 0), (vw, 0), (0, vh), (vw, vh)]
        ox = (vw - vw * shrink) / 2
        tilt = rng.uniform(-0.05, 0.05) * vh
        if yaw > 0:
            dst = [(ox, tilt), (vw - ox, (vh - vh / near) / 2), (ox, vh + tilt), (vw - ox, vh - (vh - vh / near) / 2)]
        else:
            dst = [(ox, (vh - vh / near) / 2), (vw - ox, tilt), (ox, vh - (vh - vh / near) / 2), (vw - ox, vh + tilt)]
        dst = [(a, b) for a, b in dst]
        hmat = homography(src, dst)
        inv = np.linalg.inv(hmat)
        vimg = vimg.transform((vw, int(vh + abs(tilt) + 2)), Image.PERSPECTIVE,
                              tuple((inv / inv[2, 2]).ravel()[:8]), Image.BILINEAR)
        pil.paste(vimg, (int(x), int(y)), vimg)
        alpha = np.asarray(vimg)[..., 3] > 0
        ys, xs = np.nonzero(alpha)
        if len(xs) == 0:
            continue
        body = (int(x) + xs.min(), int(y) + ys.min(), int(x) + xs.max() + 1, int(y) + ys.max() + 1)
        corners = apply_h(hmat, pc) + [int(x), int(y)]
        part_pts = apply_h(hmat, [(part[0] * vw, part[1] * vh), (part[2] * vw, part[3] * vh)])
        pb = (corners[:, 0].min(), corners[:, 1].min(), corners[:, 0].max(), corners[:, 1].max())
        ptop = max(body[1], int(y) + part_pts[:, 1].min())
        head = (body[0], ptop, body[2], body[3])
        placed.append(body)
        objects.append((0, tuple(float(v) for v in pb), corners.tolist()))
        objects.append((1 if front else 2, tuple(float(v) for v in head), None))
        objects.append((3, tuple(float(v) for v in body), None))
    arr = np.asarray(pil, np.float32)
    if night:
        arr = arr * rng.uniform(0.15, 0.4)
        for lab, b, _ in objects:
            if lab == 1:  # headlight glow
                cx, cy = (b[0] + b[2]) / 2, b[1] + (b[3] - b[1]) * 0.4
                glow(arr, rng, cx, cy, (b[2] - b[0]) * 0.6, 180)
    if rng.random() < 0.2:  # sun glare
        glow(arr, rng, rng.uniform(0, W), rng.uniform(0, H), rng.uniform(0.1, 0.5) * W, rng.uniform(80, 220))
    if rng.random() < 0.2:  # over-exposure
        arr = arr * rng.uniform(1.2, 1.7) + 20
    add_noise(arr, rng, rng.uniform(1, 9))
    out = Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8))
    if rng.random() < 0.5:
        # blur by a trip through a smaller picture: cheap at any frame size
        k = rng.uniform(1.2, 3.0) * max(scale, 0.5)
        out = out.resize((max(2, int(W / k)), max(2, int(H / k))), Image.BILINEAR).resize((W, H), Image.BILINEAR)
    if rng.random() < 0.5:
        buf = io.BytesIO()
        out.save(buf, "JPEG", quality=int(rng.integers(30, 90)))
        out = Image.open(io.BytesIO(buf.getvalue())).convert("RGB")
    return np.asarray(out), objects


def add_noise(arr, rng, sigma):
    """Sensor noise from one 256 x 256 tile at a random offset: far cheaper than a full frame."""
    t = rng.standard_normal((256, 256, 3), dtype=np.float32) * np.float32(sigma)
    H, W = arr.shape[:2]
    reps = np.tile(t, (H // 256 + 2, W // 256 + 2, 1))
    oy, ox = rng.integers(0, 256, 2)
    arr += reps[oy:oy + H, ox:ox + W]


def glow(arr, rng, cx, cy, r, gain):
    H, W = arr.shape[:2]
    yy, xx = np.ogrid[:H, :W]
    d2 = ((xx - cx) ** 2 + (yy - cy) ** 2) / max(r * r, 1.0)
    arr += (gain * np.exp(-d2))[..., None].astype(np.float32)


def rgb_to_nv12(rgb):
    """uint8 HxWx3 RGB to dense NV12 bytes (full-range BT.601, chroma averaged over 2x2)."""
    r, g, b = [rgb[..., i].astype(np.float32) for i in range(3)]
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = (b - y) / 1.772 + 128.0
    v = (r - y) / 1.402 + 128.0
    h, w = y.shape
    u = u.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    v = v.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    clip = lambda a: np.clip(np.rint(a), 0, 255).astype(np.uint8)
    return clip(y).tobytes() + clip(np.stack([u, v], axis=-1)).tobytes()


def _write_one(args):
    seed, i, width, height, out, png, empty_rate = args
    rgb, objs = scene(seed, i, width, height, empty_rate)
    name = "%04d.nv12" % i
    with open(os.path.join(out, name), "wb") as f:
        f.write(rgb_to_nv12(rgb))
    if png:
        Image.fromarray(rgb).save(os.path.join(out, "%04d.png" % i))
    return {"file": name, "width": width, "height": height,
            "objects": [{"label": l, "box": list(b), "corners": c} for l, b, c in objs]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--width", type=int, default=1920)
    ap.add_argument("--height", type=int, default=1080)
    ap.add_argument("--out", required=True)
    ap.add_argument("--png", action="store_true", help="also write NNNN.png for people to look at")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--empty-rate", type=float, default=0.15, help="share of frames without vehicles")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    args = [(a.seed, i, a.width, a.height, a.out, a.png, a.empty_rate) for i in range(a.count)]
    if a.jobs > 1:
        import multiprocessing
        with multiprocessing.Pool(a.jobs) as pool:
            truth = pool.map(_write_one, args)
    else:
        truth = [_write_one(x) for x in args]
    with open(os.path.join(a.out, "truth.json"), "w") as f:
        json.dump(truth, f)


if __name__ == "__main__":
    main()
