#!/usr/bin/python3
"""Independent reader of packed results.

Usage: decode_packed.py <result|group|pair> <file>

Decodes the file with struct and json only and prints one JSON document with
every field; exits non-zero when the bytes break the format.
"""
import json
import struct
import sys

PARAM_SIZE = 552

# TH_PlateResult, 168 bytes, little-endian, natural alignment.
PLATE_FIELDS = [
    # name, offset, struct format
    ("license", 0, "16s"),
    ("color", 16, "8s"),
    ("nColor", 24, "<i"),
    ("nType", 28, "<i"),
    ("nConfidence", 32, "<i"),
    ("nBright", 36, "<i"),
    ("nDirection", 40, "<i"),
    ("rcLocation", 44, "<4i"),
    ("nTimeUsed", 60, "<i"),
    ("tvSec", 64, "<I"),
    ("tvUSec", 68, "<I"),
    ("trigType", 72, "<i"),
    ("carBright", 76, "B"),
    ("carColor", 77, "B"),
    ("reserved0", 78, "B"),
    ("wcResult", 79, "B"),
    ("uId", 80, "<I"),
    ("bdTime", 84, "<6B2xi4x"),
    ("isEncrypt", 100, "B"),
    ("trueWidth", 101, "B"),
    ("distance", 102, "B"),
    ("isFake", 103, "B"),
    ("struCarLocation", 104, "<4i"),
    ("carBrand", 120, "<BBH"),
    ("licenseExtType", 144, "B"),
    ("triggerTimeMs", 148, "<I"),
    ("ruleId", 152, "B"),
    ("reserved1", 153, "15s"),
]


class FormatError(Exception):
    pass


def text(raw):
    end = raw.find(b"\0")
    if end < 0:
        raise FormatError("text field without NUL")
    return raw[:end].decode("utf-8")


def rect(values):
    return dict(zip(("left", "top", "right", "bottom"), values))


def decode_param(raw):
    out = {}
    for name, off, fmt in PLATE_FIELDS:
        vals = struct.unpack_from(fmt, raw, off)
        if fmt.endswith("s"):
            out[name] = text(vals[0])
        elif name in ("rcLocation", "struCarLocation"):
            out[name] = rect(vals)
        elif name == "bdTime":
            out[name] = dict(zip(("sec", "min", "hour", "mday", "mon", "msec", "year"), vals))
        elif name == "carBrand":
            out[name] = dict(zip(("brand", "type", "model"), vals))
        else:
            out[name] = vals[0]
    for name, off in (("imgPath", 168), ("imgSDPath", 296), ("imgFragmentPath", 424)):
        out[name] = text(raw[off:off + 128])
    return out


def decode_result(raw):
    if len(raw) < PARAM_SIZE:
        raise FormatError("result shorter than %d bytes" % PARAM_SIZE)
    body = raw[PARAM_SIZE:]
    if b"\0" in body or not body.endswith(b"\n") or body.count(b"\n") != 1:
        raise FormatError("JSON part must be one line ending in a line feed")
    doc = json.loads(body.decode("utf-8"))
    if list(doc.keys()) != sorted(doc.keys()):
        raise FormatError("members not written by name")
    if sorted(doc.keys()) != ["car_prop", "clear_time", "open_gateway_flg", "plates"]:
        raise FormatError("unexpected members %s" % sorted(doc.keys()))
    for p in doc["plates"]:
        if sorted(p.keys()) != ["color", "image_path", "image_size", "license", "plate_width", "pos", "type"]:
            raise FormatError("unexpected plate members %s" % sorted(p.keys()))
    return {"param": decode_param(raw[:PARAM_SIZE]), "json": doc}


def take_block(raw, off):
    if len(raw) - off < 4:
        raise FormatError("no room for a length word at %d" % off)
    (n,) = struct.unpack_from("<I", raw, off)
    if n > len(raw) - off - 4:
        raise FormatError("length %d runs past the end" % n)
    return raw[off + 4:off + 4 + n], off + 4 + n


def decode_group(raw):
    inner, off = take_block(raw, 0)
    ext = raw[off:]
    if not ext.endswith(b"\n"):
        raise FormatError("group JSON must end in a line feed")
    extra = json.loads(ext.decode("utf-8"))
    return {"info": decode_result(inner), "devicename": extra["devicename"], "state": extra["state"]}


def decode_pair(raw):
    enter, off = take_block(raw, 0)
    leave, off = take_block(raw, off)
    if off != len(raw):
        raise FormatError("%d bytes after the pair" % (len(raw) - off))
    return {"enter": decode_group(enter), "leave": decode_group(leave)}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        raw = f.read()
    decoders = {"result": decode_result, "group": decode_group, "pair": decode_pair}
    try:
        doc = decoders[kind](raw)
    except (FormatError, ValueError, KeyError, struct.error) as e:
        print("decode error: %s" % e, file=sys.stderr)
        return 2
    json.dump(doc, sys.stdout, ensure_ascii=False, sort_keys=True)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
