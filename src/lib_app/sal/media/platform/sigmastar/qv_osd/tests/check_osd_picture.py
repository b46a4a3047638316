#!/usr/bin/python3
"""Reads an OSD picture with PIL: red ink inside the text box, none outside, and the picture
within a small tolerance of the committed one. --update writes the committed picture."""
import sys
from PIL import Image, ImageChops, ImageStat


def main(argv):
    update = "--update" in argv
    argv = [a for a in argv if a != "--update"]
    jpg, golden = argv[1], argv[2]
    x, y, w, h = (int(v) for v in argv[3:7])
    img = Image.open(jpg).convert("RGB")
    if w <= 0 or h <= 0 or x + w > img.width or y + h > img.height:
        print("text box out of picture", (x, y, w, h), img.size)
        return 1
    red = lambda p: p[0] > 150 and p[1] < 110 and p[2] < 110
    inside = sum(1 for p in img.crop((x, y, x + w, y + h)).getdata() if red(p))
    outside = sum(1 for p in img.getdata() if red(p)) - inside
    print("red pixels inside %d, outside %d" % (inside, outside))
    if inside < 0.08 * w * h or outside > 0:
        return 1
    # Ink in each of the seven character columns (the province character and six signs).
    step = w / 7.0
    for i in range(7):
        col = img.crop((int(x + i * step), y, int(x + (i + 1) * step), y + h))
        if sum(1 for p in col.getdata() if red(p)) < 20:
            print("no ink in character", i)
            return 1
    if update:
        img.save(golden)
        return 0
    ref = Image.open(golden).convert("RGB")
    if ref.size != img.size:
        print("size differs from the committed picture", ref.size, img.size)
        return 1
    diff = ImageStat.Stat(ImageChops.difference(img, ref)).mean
    print("mean difference per channel", diff)
    return 0 if max(diff) < 2.0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
