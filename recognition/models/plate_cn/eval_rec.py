#!/usr/bin/python3
"""Held-out accuracy of the trained recogniser, decoded by the library's own decoder (plate_decode),
and export to ONNX and the host model image.

  /usr/bin/python3 eval_rec.py --state rec_state.pt --plate-decode BUILD/.../plate_decode \
      --seed 9000001 --count 500 [--export DIR]
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import plate_synth as ps  # noqa: E402
import train_rec as tr  # noqa: E402

MODEL = "kmr_rec_optimizd_20230804_64x128_v120"
COLORS = ["白色", "黄色", "黑色", "蓝色", "绿色"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--state", required=True)
    ap.add_argument("--plate-decode", required=True)
    ap.add_argument("--seed", type=int, default=9000001)
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--export")
    a = ap.parse_args()
    torch.set_num_threads(4)
    net = tr.PlateRec()
    net.load_state_dict(torch.load(a.state))
    net.eval()
    rng = np.random.default_rng(a.seed)
    ok_text = ok_type = ok_color = 0
    by_kind = {}
    for i in range(a.count):
        rgb, ids, t, col = ps.render_plate(rng)
        x = torch.from_numpy(ps.rgb_to_yuv444(rgb))[None]
        with torch.no_grad():
            chars, types = net(x)
        req = {"char_scores": chars.numpy().ravel().tolist(), "type_scores": types.numpy().ravel().tolist()}
        r = subprocess.run([a.plate_decode], input=json.dumps(req).encode(), capture_output=True, check=True)
        out = json.loads(r.stdout.decode("utf-8"))
        want = "".join(ps.CHARS[k] for k in ids)
        good = out["plate"] == want
        ok_text += good
        ok_type += out["type"] == t
        ok_color += out["color_name"] == COLORS[col]
        k = by_kind.setdefault(t, [0, 0])
        k[0] += good
        k[1] += 1
    n = a.count
    print("held-out seed %d, %d plates: exact text %.3f, type %.3f, colour %.3f" %
          (a.seed, n, ok_text / n, ok_type / n, ok_color / n))
    print("exact text by decoder type: " + ", ".join("%d: %d/%d" % (t, v[0], v[1]) for t, v in sorted(by_kind.items())))
    if a.export:
        onnx = os.path.join(a.export, MODEL + ".onnx")
        torch.onnx.export(net, torch.zeros(1, 3, 64, 128), onnx, input_names=["data"],
                          output_names=["chars", "types"], opset_version=11)
        qvimg = os.path.join(HERE, "..", "..", "..", "platform", "mi_ipu", "tools", "qvimg")
        subprocess.run([qvimg, "onnx", onnx, "--input", "data", "64x128", "--output", "chars:1,86,1,32",
                        "--output", "types:1,40,1,1", "-o", os.path.join(a.export, MODEL + ".img")], check=True)
        os.remove(onnx)


if __name__ == "__main__":
    main()
