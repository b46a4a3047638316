#!/usr/bin/python3
"""Synthetic Chinese plates, aligned into the recogniser's 128 x 64 input (plate corners near
(5,5), (122,5), (5,58), (122,58)), with the decoder's class numbers as labels.

render_plate(rng) -> (rgb uint8 64x128x3, char class list, plate type index, colour index)
"""
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

CHARS = ("京 沪 津 渝 鄂 黑 吉 辽 冀 晋 鲁 苏 浙 皖 闽 赣 豫 湘 粤 川 云 甘 青 贵 琼 蒙 新 桂 宁 藏 港 澳 陕 "
         "应 急 民 航 警 学 使 领 挂 A B C D E F G H J K L M N P Q R S T U V W X Y Z "
         "0 1 2 3 4 5 6 7 8 9 机 场 民航 电 厂 内 厂内 场内 渣 -").split()
assert len(CHARS) == 86
BLANK = 85
IDX = {c: i for i, c in enumerate(CHARS)}
PROV = CHARS[:30] + ["陕"]
LET = CHARS[42:66]
DIG = CHARS[66:76]
ALNUM = LET + DIG
CJK_FONTS = ["/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
             "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"]
LAT_FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
             "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
             "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Bold.ttf"]
_font_cache = {}


def font(path, size):
    key = (path, size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(path, size)
    return _font_cache[key]


# (type index, colour index, background, text colour, weight in the mix)
# colour indices: 0 white 1 yellow 2 black 3 blue 4 green
KINDS = [
    (13, 3, (20, 60, 190), (245, 245, 245), 0.50),
    (14, 1, (235, 190, 20), (15, 15, 15), 0.10),
    (16, 1, (235, 190, 20), (15, 15, 15), 0.07),
    (11, 4, (120, 210, 130), (15, 15, 15), 0.06),
    (12, 4, (120, 210, 130), (15, 15, 15), 0.05),
    (2, 0, (240, 240, 240), (15, 15, 15), 0.05),
    (6, 1, (235, 190, 20), (15, 15, 15), 0.05),
    (10, 2, (15, 15, 15), (245, 245, 245), 0.04),
    (9, 2, (15, 15, 15), (245, 245, 245), 0.03),
    (1, 0, (240, 240, 240), (15, 15, 15), 0.03),
    (3, 2, (15, 15, 15), (245, 245, 245), 0.02),
]


def plate_text(rng, t):
    c = lambda seq: seq[rng.integers(len(seq))]
    p = c(PROV)
    if t in (13, 14, 16):
        tail = [c(ALNUM if rng.random() < 0.4 else DIG) for _ in range(5)]
        return [p, c(LET)] + tail
    if t == 11:
        return [p, c(LET), c(["D", "F"])] + [c(ALNUM) if rng.random() < 0.2 else c(DIG)] + [c(DIG) for _ in range(4)]
    if t == 12:
        return [p, c(LET)] + [c(DIG) for _ in range(5)] + [c(["D", "F"])]
    if t == 2:
        return [p, c(LET)] + [c(DIG) for _ in range(4)] + ["警"]
    if t == 6:
        return [p, c(LET)] + [c(DIG) for _ in range(4)] + ["学"]
    if t == 10:
        return ["使"] + [c(DIG) for _ in range(5)] if False else [c(DIG) for _ in range(6)] + ["使"]
    if t == 9:
        return [p, c(LET)] + [c(DIG) for _ in range(4)] + ["领"]
    if t == 1:
        return ["W", "J", p] + [c(DIG) for _ in range(4)] + [c(LET)]
    if t == 3:
        return ["粤", "Z"] + [c(DIG) for _ in range(4)] + ["港"]
    raise ValueError(t)


def draw_chars(d, chars, box, fg, rng):
    """Draws the characters evenly across box (x0, y0, x1, y1)."""
    x0, y0, x1, y1 = box
    n = len(chars)
    h = y1 - y0
    cw = (x1 - x0) / n
    lat = LAT_FONTS[rng.integers(len(LAT_FONTS))]
    cjk = CJK_FONTS[rng.integers(len(CJK_FONTS))]
    for k, ch in enumerate(chars):
        is_cjk = ord(ch[0]) > 0x2000
        size = int(h * (0.82 if is_cjk else 0.95))
        f = font(cjk if is_cjk else lat, size)
        bb = d.textbbox((0, 0), ch, font=f)
        tw, th = bb[2] - bb[0], bb[3] - bb[1]
        cx = x0 + cw * (k + 0.5)
        scale_note = tw > cw * 0.95
        if scale_note:  # squeeze wide glyphs into their cell
            tmp = Image.new("L", (tw + 4, th + 4), 0)
            ImageDraw.Draw(tmp).text((2 - bb[0], 2 - bb[1]), ch, font=f, fill=255)
            tmp = tmp.resize((int(cw * 0.92), th + 4))
            d._image.paste(Image.new("RGB", tmp.size, fg), (int(cx - tmp.size[0] / 2), int(y0 + (h - th) / 2 - 2)), tmp)
        else:
            d.text((cx - tw / 2 - bb[0], y0 + (h - th) / 2 - bb[1]), ch, font=f, fill=fg)


def render_flat(rng, kind=None):
    """The plate face, 440 x 140 (single row) or 440 x 220 (two rows)."""
    if kind is None:
        w = np.array([k[4] for k in KINDS])
        kind = KINDS[rng.choice(len(KINDS), p=w / w.sum())]
    t, col, bg, fg, _ = kind
    chars = plate_text(rng, t)
    two = t == 16
    W, H = 440, 220 if two else 140
    jitter = lambda c: tuple(int(np.clip(v + rng.integers(-25, 26), 0, 255)) for v in c)
    img = Image.new("RGB", (W, H), jitter(bg))
    if t in (11, 12):  # new-energy gradient
        a = np.linspace(0, 1, H)[:, None, None]
        top = np.array(jitter((245, 250, 245)), float)
        bot = np.array(jitter(bg), float)
        img = Image.fromarray((top * (1 - a) + bot * a).repeat(W, 1).astype(np.uint8))
    d = ImageDraw.Draw(img)
    d.rectangle((4, 4, W - 5, H - 5), outline=fg, width=3)
    if two:
        draw_chars(d, chars[:2], (110, 10, 330, 80), fg, rng)
        draw_chars(d, chars[2:], (20, 90, 420, 210), fg, rng)
    else:
        fgs = fg
        if t in (2, 1):
            draw_chars(d, chars[:-1], (14, 18, 14 + 54 * (len(chars) - 1), 122), fg, rng)
            draw_chars(d, chars[-1:], (14 + 54 * (len(chars) - 1) + 4, 18, 426, 122), (200, 20, 20), rng)
        else:
            draw_chars(d, chars, (14, 18, 426, 122), fgs, rng)
    return img, [IDX[c] for c in chars], t, col


def perspective_coeffs(src, dst):
    m = []
    for (x, y), (u, v) in zip(dst, src):
        m.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        m.append([0, 0, 0, x, y, 1, -v * x, -v * y])
    a = np.array(m, float)
    b = np.array(src, float).reshape(8)
    return np.linalg.solve(a, b)


def render_plate(rng, kind=None):
    """An aligned 128 x 64 recogniser input with imaging faults."""
    flat, ids, t, col = render_flat(rng, kind)
    W, H = flat.size
    # Background: plate sits in a car-coloured surround; corners land near the aligned points
    # with the error an alignment network makes.
    bgc = tuple(int(v) for v in rng.integers(0, 256, 3))
    canvas = Image.new("RGB", (128, 64), bgc)
    e = 4.0
    dst = [(5 + rng.normal(0, e / 2), 5 + rng.normal(0, e / 2)), (122 + rng.normal(0, e / 2), 5 + rng.normal(0, e / 2)),
           (122 + rng.normal(0, e / 2), 58 + rng.normal(0, e / 2)), (5 + rng.normal(0, e / 2), 58 + rng.normal(0, e / 2))]
    src = [(0, 0), (W, 0), (W, H), (0, H)]
    coeffs = perspective_coeffs(src, dst)
    # Render at low resolution first when the plate was small in the frame.
    small = int(rng.integers(40, 300))
    f2 = flat.resize((small, max(8, int(small * H / W))), Image.BILINEAR).resize((W, H), Image.BILINEAR)
    warped = f2.transform((128, 64), Image.PERSPECTIVE, tuple(coeffs), Image.BILINEAR)
    mask = Image.new("L", (W, H), 255).transform((128, 64), Image.PERSPECTIVE, tuple(coeffs), Image.BILINEAR)
    canvas.paste(warped, (0, 0), mask)
    if rng.random() < 0.5:
        canvas = canvas.filter(ImageFilter.GaussianBlur(float(rng.uniform(0.2, 1.3))))
    a = np.asarray(canvas).astype(np.float32)
    gain = rng.uniform(0.45, 1.5)
    a = a * gain + rng.uniform(-40, 40)
    if rng.random() < 0.3:  # uneven light
        g = np.linspace(rng.uniform(0.6, 1.3), rng.uniform(0.6, 1.3), 128)[None, :, None]
        a = a * g
    a += rng.normal(0, rng.uniform(1, 10), a.shape)
    return np.clip(a, 0, 255).astype(np.uint8), ids, t, col


def rgb_to_yuv444(rgb):
    """Full-range BT.601 YUV planes (3 x H x W float32) with 2x2-averaged chroma, as NV12 gives."""
    r, g, b = [rgb[..., i].astype(np.float32) for i in range(3)]
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = (b - y) / 1.772 + 128.0
    v = (r - y) / 1.402 + 128.0
    h, w = y.shape
    u = u.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3)).repeat(2, 0).repeat(2, 1)
    v = v.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3)).repeat(2, 0).repeat(2, 1)
    return np.clip(np.rint(np.stack([y, u, v])), 0, 255).astype(np.float32)
