"""The packer's images load in the device stand-in and give what was packed (run by ctest).

  qvimg_test.py QVIMG QVIPU_PROBE
"""
import os
import struct
import subprocess
import sys
import tempfile

qvimg, probe = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp()


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


# Echo: the output is the luma plane. 20 columns make the device read through a 32-byte pitch.
h, w = 6, 20
img = os.path.join(tmp, "echo.img")
run(qvimg, "echo", "--input", "data", "%dx%d" % (h, w), "--output", "y:1,1,6,20:f32:3", "-o", img)
luma = bytes((3 * r + 7 * c) % 256 for r in range(h) for c in range(w))
nv12 = os.path.join(tmp, "in.nv12")
with open(nv12, "wb") as f:
    f.write(luma + bytes(range(h * w // 2)))
ref = os.path.join(tmp, "y.f32")
with open(ref, "wb") as f:
    f.write(struct.pack("<%df" % len(luma), *luma))
out = run(probe, img, nv12, "--ref", "y=" + ref, "--tol", "0", "--repeat", "1")
assert "stride 92 bytes: max |diff| 0 ok" in out, out
header = run(qvimg, "show", img)
assert "'backend': 'echo'" in header, header

# Replay from numpy tensors: the first invoke gives the first frame.
import numpy as np  # noqa: E402
a = np.arange(12, dtype=np.float32).reshape(1, 3, 2, 2) / 7
np.savez(os.path.join(tmp, "f0.npz"), loc=a)
np.savez(os.path.join(tmp, "f1.npz"), loc=-a)
img = os.path.join(tmp, "replay.img")
run(qvimg, "replay", "--input", "data", "4x4", "--output", "loc:1,3,2,2", "--frames",
    os.path.join(tmp, "f0.npz"), os.path.join(tmp, "f1.npz"), "-o", img)
with open(nv12, "wb") as f:
    f.write(bytes(24))
a.astype("<f4").tofile(ref)
out = run(probe, img, nv12, "--ref", "loc=" + ref, "--tol", "0", "--repeat", "1")
assert "max |diff| 0 ok" in out, out


# The replay helpers invert the decoding: SSD centre-size codes and greedy plate decoding.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import replay_tensors  # noqa: E402

prior, box, var = (0.2, 0.3, 0.4, 0.6), (0.25, 0.28, 0.5, 0.5), (0.1, 0.1, 0.2, 0.2)
code = replay_tensors.ssd_box_code(prior, box, var).astype(np.float64)
pw, ph = prior[2] - prior[0], prior[3] - prior[1]
cx = code[0] * var[0] * pw + (prior[0] + prior[2]) / 2
cy = code[1] * var[1] * ph + (prior[1] + prior[3]) / 2
w, h = np.exp(code[2] * var[2]) * pw, np.exp(code[3] * var[3]) * ph
assert np.allclose([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2], box, atol=1e-6)

vocab = ["A", "B", "1", "2", "-"]
for text in ["AB12", "AA11", "B", ""]:
    s = replay_tensors.plate_scores(text, vocab).reshape(len(vocab), 32)
    steps = [vocab[int(np.argmax(s[:, t]))] for t in range(32)]
    seq = []
    for t in range(31):
        seq.append(steps[t])
        if steps[t] != steps[t + 1] and "-" not in (steps[t], steps[t + 1]):
            seq.append("-")
    seq += [steps[31], "-"]
    out, cur = "", ""
    for ch in seq:
        if ch == "-":
            out, cur = out + cur, ""
        else:
            cur = ch
    assert out == text, (text, out)

print("ok")
