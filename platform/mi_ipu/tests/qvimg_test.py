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
print("ok")
