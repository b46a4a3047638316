"""Writes and reads host model images (see ../docs/model-image.md) and the inputs they take.

Standard library only, except write_replay_from_arrays and nv12_to_yuv444, which take numpy
arrays. Torch is never imported here.
"""
import json
import struct

MAGIC = b"QVIPUIM1"
PREFIX = struct.Struct("<8sI")


def _header(backend, input_name, height, width, outputs, payload_size, replay_frames=None):
    outs = []
    for o in outputs:
        entry = {"name": o["name"], "shape": [int(d) for d in o["shape"]],
                 "format": o.get("format", "f32")}
        if o.get("row_pad"):
            entry["row_pad"] = int(o["row_pad"])
        outs.append(entry)
    h = {"backend": backend,
         "input": {"name": input_name, "shape": [1, int(height), int(width), 3], "format": "nv12"},
         "outputs": outs, "payload_size": int(payload_size)}
    if replay_frames is not None:
        h["replay_frames"] = int(replay_frames)
    return json.dumps(h, separators=(",", ":")).encode()


def pack(backend, input_name, height, width, outputs, payload=b"", replay_frames=None):
    """Returns the bytes of one image. outputs: list of dicts name, shape (NCHW), format, row_pad."""
    header = _header(backend, input_name, height, width, outputs, len(payload), replay_frames)
    return PREFIX.pack(MAGIC, len(header)) + header + payload


def pack_onnx(onnx_bytes, input_name, height, width, outputs):
    return pack("onnx", input_name, height, width, outputs, onnx_bytes)


def pack_echo(input_name, height, width, output_name="y", fmt="f32", row_pad=0):
    return pack("echo", input_name, height, width,
                [{"name": output_name, "shape": [1, 1, height, width], "format": fmt,
                  "row_pad": row_pad}])


def pack_replay(input_name, height, width, outputs, frames):
    """frames: list of lists of float sequences, one per output in order, each dense NCHW."""
    payload = bytearray()
    for frame in frames:
        if len(frame) != len(outputs):
            raise ValueError("each frame needs one tensor per output")
        for o, values in zip(outputs, frame):
            n = 1
            for d in o["shape"]:
                n *= int(d)
            values = list(values)
            if len(values) != n:
                raise ValueError("tensor %s needs %d values, got %d" % (o["name"], n, len(values)))
            payload += struct.pack("<%df" % n, *values)
    return pack("replay", input_name, height, width, outputs, bytes(payload), len(frames))


def write_replay_from_arrays(path, input_name, height, width, outputs, frames):
    """As pack_replay, with numpy arrays as tensors; writes the image to path."""
    import numpy as np
    flat = [[np.asarray(t, dtype="<f4").ravel().tolist() for t in frame] for frame in frames]
    with open(path, "wb") as f:
        f.write(pack_replay(input_name, height, width, outputs, flat))


def read_header(data):
    magic, n = PREFIX.unpack_from(data, 0)
    if magic != MAGIC:
        raise ValueError("not a model image")
    return json.loads(data[PREFIX.size:PREFIX.size + n]), PREFIX.size + n


def nv12_to_yuv444(nv12, height, width):
    """The tensor an onnx image's network receives: float32 [1,3,H,W] of Y, U, V (0..255), the
    chroma of each 2x2 block repeated. nv12 is a dense buffer (pitch = width)."""
    import numpy as np
    buf = np.frombuffer(bytes(nv12), dtype=np.uint8)
    y = buf[:height * width].reshape(height, width).astype(np.float32)
    uv = buf[height * width:height * width * 3 // 2].reshape(height // 2, width // 2, 2)
    uv = uv.repeat(2, axis=0).repeat(2, axis=1).astype(np.float32)
    return np.stack([y, uv[..., 0], uv[..., 1]])[None]
