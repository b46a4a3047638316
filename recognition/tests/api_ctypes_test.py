"""libplatesense (built with its test algorithms) driven from Python through ctypes, as an
independent host: the whole QV_ALG_* sequence, callbacks on the library's named threads, the
scene JPEG (encoded by this host with ffmpeg, decoded back by ffprobe) with its trailer parsed
by struct, picture answers bounded by the agreed buffer size, release and re-init.
"""
import ctypes
import ctypes.util
import json
import os
import struct
import subprocess
import tempfile
import threading
import time
import unittest

LIB = os.environ.get("PLATESENSE_LIBRARY")
BASEPLAT = os.environ.get("BASEPLAT_LIBRARY")
MI = os.environ.get("MI_LIBRARY")
QEMU_USER = os.environ.get("LPR_QEMU_USER", "")  # set when the target's programs run under emulation

W, H = 320, 180
PIC_JSON_BUF_SIZE = 4096  # QV_ALG_PIC_JSON_BUF_SIZE


class Frame(ctypes.Structure):
    _fields_ = [("algChn", ctypes.c_uint32), ("ruleChn", ctypes.c_uint32), ("seqId", ctypes.c_uint32),
                ("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("reserved0", ctypes.c_uint32),
                ("framePhy", ctypes.c_uint64 * 3), ("virAddr", ctypes.c_uint64 * 3),
                ("stride", ctypes.c_uint32 * 3), ("reserved1", ctypes.c_uint32),
                ("timestamp", ctypes.c_uint64), ("localTime", ctypes.c_uint64),
                ("imgType", ctypes.c_uint32), ("reserved", ctypes.c_uint32), ("extJson", ctypes.c_char_p)]


class ImgBase(ctypes.Structure):
    _fields_ = [("virAddr", ctypes.c_uint64 * 3), ("framePhy", ctypes.c_uint64 * 3),
                ("stride", ctypes.c_uint32 * 3), ("frameW", ctypes.c_uint32), ("frameH", ctypes.c_uint32),
                ("size", ctypes.c_uint32), ("w", ctypes.c_uint32), ("h", ctypes.c_uint32),
                ("fmt", ctypes.c_int32), ("reserved", ctypes.c_uint32)]


class BigImg(ctypes.Structure):
    _fields_ = [("img", ImgBase), ("grabType", ctypes.c_uint32), ("imgType", ctypes.c_int32),
                ("time", ctypes.c_uint64), ("extJson", ctypes.c_char_p)]


class GrabResult(ctypes.Structure):
    _fields_ = [("algChn", ctypes.c_uint32), ("u32RuleChn", ctypes.c_uint32), ("time", ctypes.c_uint64),
                ("bgImgNum", ctypes.c_uint32), ("reserved0", ctypes.c_uint32), ("bigImg", BigImg * 4)]


class RtCbInfo(ctypes.Structure):
    _fields_ = [("algChn", ctypes.c_uint32), ("ruleChn", ctypes.c_uint32), ("encChnl", ctypes.c_uint32),
                ("reserved0", ctypes.c_uint32), ("virAddr", ctypes.c_uint64 * 3),
                ("framePhy", ctypes.c_uint64 * 3), ("stride", ctypes.c_uint32 * 3),
                ("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("reserved1", ctypes.c_uint32),
                ("timestamp", ctypes.c_uint64), ("imgType", ctypes.c_int32), ("clipImgSize", ctypes.c_uint32),
                ("reserved", ctypes.c_uint8 * 384), ("extJson", ctypes.c_char_p)]


class JpegData(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_uint32)]


class PicResult(ctypes.Structure):
    _fields_ = [("reserved", ctypes.c_uint8 * 80), ("jsonBuf", ctypes.c_void_p)]


GRAB_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(GrabResult), ctypes.c_uint, ctypes.c_void_p)
RT_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(RtCbInfo), ctypes.c_uint, ctypes.c_void_p)
OSD_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p)
# The encode callback takes its records by reference: pointers at the machine level.
ENC_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(Frame), ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint,
                          ctypes.POINTER(JpegData), ctypes.c_uint, ctypes.c_void_p)


def thread_name():
    with open("/proc/thread-self/comm") as f:
        return f.read().strip()


def encode_nv12(frame):
    """JPEG of an NV12 frame by ffmpeg (an encoder independent of the library)."""
    w, h, stride = frame.width, frame.height, frame.stride[0]
    y = ctypes.string_at(frame.virAddr[0], stride * h)
    uv = ctypes.string_at(frame.virAddr[1], stride * h // 2)
    raw = b"".join(y[r * stride:r * stride + w] for r in range(h)) + \
        b"".join(uv[r * stride:r * stride + w] for r in range(h // 2))
    out = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", f"{w}x{h}",
                          "-i", "-", "-frames:v", "1", "-f", "mjpeg", "-"], input=raw, capture_output=True)
    return out.stdout if out.returncode == 0 else b""


def split_trailer(blob):
    eoi = blob.rfind(b"\xff\xd9")
    jpeg, tail = blob[:eoi + 2], blob[eoi + 2:]
    magic, length, zero = struct.unpack_from("<IHH", tail, 0)
    return jpeg, magic, length, zero, tail[8:]


@unittest.skipUnless(LIB and BASEPLAT and MI, "library paths not given")
@unittest.skipIf(QEMU_USER, "qemu-user %s: this PC's Python cannot load the target's 32-bit ARM library "
                 "(ctypes)" % QEMU_USER)
class ApiThroughCtypes(unittest.TestCase):
    def setUp(self):
        os.environ["MI_SHM_DOMAIN"] = "apipy%d" % os.getpid()
        ctypes.CDLL(BASEPLAT, mode=ctypes.RTLD_GLOBAL)
        self.mi = ctypes.CDLL(MI, mode=ctypes.RTLD_GLOBAL)
        self.lib = ctypes.CDLL(LIB)
        lib = self.lib
        lib.QV_ALG_STREAM_SetPrm.restype = ctypes.c_char_p
        lib.QV_ALG_STREAM_GetPrm.restype = ctypes.c_char_p
        lib.QV_ALG_STREAM_Request.restype = ctypes.c_void_p
        lib.QV_ALG_STREAM_Request.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_bool), ctypes.c_int]
        lib.QV_ALG_GlobleRelease.argtypes = [ctypes.c_void_p]
        self.lock = threading.Lock()
        self.threads = {"rt": set(), "grab": set(), "osd": set(), "enc": set()}
        self.grabs = []
        self.keep = []

    def tearDown(self):
        prefix = os.environ["MI_SHM_DOMAIN"] + "."
        for name in os.listdir("/dev/shm"):
            if name.startswith(prefix):
                os.unlink("/dev/shm/" + name)

    def alloc_frame(self, ts, ext=None):
        size = W * H * 3 // 2
        phy = ctypes.c_uint64()
        self.assertEqual(self.mi.MI_SYS_MMA_Alloc(None, size, ctypes.byref(phy)), 0)
        vir = ctypes.c_void_p()
        self.assertEqual(self.mi.MI_SYS_Mmap(ctypes.c_uint64(phy.value), size, ctypes.byref(vir), 0), 0)
        ctypes.memset(vir.value, 90, W * H)
        ctypes.memset(vir.value + W * H, 128, W * H // 2)
        f = Frame()
        f.algChn, f.width, f.height = 0, W, H
        f.framePhy[0], f.framePhy[1] = phy.value, phy.value + W * H
        f.virAddr[0], f.virAddr[1] = vir.value, vir.value + W * H
        f.stride[0] = f.stride[1] = W
        f.timestamp, f.imgType = ts, 1
        f.extJson = ext
        return f

    def register(self, lib):
        def on_rt(info, count, user):
            with self.lock:
                self.threads["rt"].add(thread_name())
            return 0

        def on_osd(info, count, user):
            with self.lock:
                self.threads["osd"].add(thread_name())
            return 0

        def on_enc(frame, crop, size, quality, out, reserved, user):
            with self.lock:
                self.threads["enc"].add(thread_name())
            data = encode_nv12(frame.contents)
            buf = ctypes.create_string_buffer(data, len(data))
            self.keep.append(buf)  # stays valid until the library has copied it
            out.contents.data = ctypes.addressof(buf)
            out.contents.size = len(data)
            self.assertEqual(reserved, 100)
            return 0 if data else -1

        def on_grab(res, count, user):
            r = res.contents
            big = r.bigImg[0]
            with self.lock:
                self.threads["grab"].add(thread_name())
                self.grabs.append((big.time, ctypes.string_at(big.img.virAddr[0], big.img.size),
                                   big.extJson.decode()))
            return 0

        self.cbs = [GRAB_CB(on_grab), RT_CB(on_rt), OSD_CB(on_osd), ENC_CB(on_enc)]
        user = ctypes.c_void_p(1)
        self.assertEqual(lib.QV_ALG_STREAM_SetGrabCB(0, self.cbs[0], None), 0)
        self.assertEqual(lib.QV_ALG_STREAM_SetRtCB(0, self.cbs[1], user), 0)
        self.assertEqual(lib.QV_ALG_STREAM_SetOsdCB(0, self.cbs[2], user), 0)
        self.assertEqual(lib.QV_ALG_STREAM_SetEncodeCB(0, self.cbs[3], user), 0)

    def test_whole_sequence(self):
        lib = self.lib
        flag = ctypes.c_bool(True)
        init = json.dumps({"type": "set_alg_init_prm", "body": {
            "alg_chn": 0, "alg_type": "plate_rec", "model_path": "/tmp", "resolution": "%d*%d" % (W, H)}}).encode()
        self.assertEqual(lib.QV_ALG_STREAM_SetPrm(b"not json", ctypes.byref(flag)), b"null\n")
        self.assertFalse(flag.value)
        self.assertEqual(lib.QV_ALG_GlobleInit(b'{"type":"global_init","dl_path":"/tmp"}'), 0)
        self.assertEqual(lib.QV_ALG_STREAM_Init(init), 0)
        self.register(lib)
        rules = {"type": "set_alg_rules", "body": {"alg_rules": [
            {"alg_chn": 0, "rules": [{"rule_chn": 0}, {"rule_chn": 1}]}]}}
        answer = json.loads(lib.QV_ALG_STREAM_SetPrm(json.dumps(rules).encode(), ctypes.byref(flag)))
        self.assertEqual(answer["state"], 200)
        answer = json.loads(lib.QV_ALG_STREAM_SetPrm(
            b'{"type":"set_alg_prm","body":{"alg_chn":5}}', ctypes.byref(flag)))
        self.assertEqual((answer["state"], answer["error_msg"]), (301, "set alg prm err\n"))
        got = json.loads(lib.QV_ALG_STREAM_GetPrm(b'{"type":"get_alg_rules"}', ctypes.byref(flag)))
        self.assertEqual(got["body"]["alg_rules"][0]["rules"][1]["rule_chn"], 1)
        # A trigger without a channel fails: no answer text, and the must-free flag is still set.
        flag.value = False
        self.assertIsNone(lib.QV_ALG_STREAM_Request(
            b'{"type":"request_alg","body":{"req_type":"trigger","trigger_type":0}}', ctypes.byref(flag), 1))
        self.assertTrue(flag.value)
        req = lib.QV_ALG_STREAM_Request(
            b'{"type":"request_alg","body":{"req_type":"trigger","alg_chn":0,"trigger_type":4}}',
            ctypes.byref(flag), 1)
        text = ctypes.string_at(req).decode()
        ctypes.CDLL(ctypes.util.find_library("c")).free(ctypes.c_void_p(req))
        self.assertTrue(text.endswith("\n"))
        body = json.loads(text)["body"]
        self.assertEqual((body["alg_chn"], body["rule_chn"], body["reply"]),
                         (0, -1, {"state": 200, "err_msg": "success", "trigger_type": 4}))

        frame = self.alloc_frame(777, b'{"grab_type":5}')
        self.assertEqual(lib.QV_ALG_STREAM_PutAlgFrame(ctypes.byref(frame), 1, True), 0)
        with self.lock:
            self.assertEqual(sorted(t for t, _, _ in self.grabs), [777, 777])  # two rule channels
            self.assertEqual(self.threads, {"rt": {"exec_1"}, "grab": {"resl_1"}, "osd": {"OsdRun_1"},
                                            "enc": {"EncodeRun_1"}})
            blob = self.grabs[0][1]
            result = json.loads(self.grabs[0][2])
        jpeg, magic, length, zero, text = split_trailer(blob)
        self.assertEqual((magic, zero), (0x0016FFFE, 0))
        self.assertEqual(length, len(text))
        self.assertEqual(text[-1:], b"\0")
        self.assertEqual(json.loads(text[:-1]), {"frame": 777})
        self.assertEqual(result["timestamp"], 777)
        with tempfile.NamedTemporaryFile(suffix=".jpg") as f:
            f.write(jpeg)
            f.flush()
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                    "-of", "json", f.name], capture_output=True, text=True, check=True)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("mjpeg", W, H))

        # Picture answers: one that fits, one longer than the agreed buffer (refused, not cut).
        buf = ctypes.create_string_buffer(b"z" * PIC_JSON_BUF_SIZE, PIC_JSON_BUF_SIZE)
        res = PicResult()
        res.jsonBuf = ctypes.addressof(buf)
        rets = (ctypes.c_int * 1)()
        pic = self.alloc_frame(1, b'{"type":"car_attr","body":{"param":{}}}')
        self.assertEqual(lib.QV_ALG_PIC_Process(ctypes.byref(pic), 1, ctypes.byref(res), rets, True), 0)
        self.assertEqual(json.loads(buf.value)["width"], W)
        pic.extJson = b'{"type":"car_attr","body":{"answer_len":5000}}'
        ctypes.memset(buf, ord("z"), PIC_JSON_BUF_SIZE)
        self.assertEqual(lib.QV_ALG_PIC_Process(ctypes.byref(pic), 1, ctypes.byref(res), rets, True), 0)
        self.assertEqual(buf.raw[:2], b"\0z")

        self.assertEqual(lib.QV_ALG_STREAM_Release(b'{"body":{"alg_chn":0}}'), 0)
        self.assertEqual(lib.QV_ALG_STREAM_Release(b'{"body":{}}'), -1)
        self.assertEqual(lib.QV_ALG_STREAM_Init(init), 0)
        self.assertEqual(lib.QV_ALG_GlobleRelease(None), 0)
        self.assertEqual(lib.QV_ALG_GlobleInit(b"{}"), 0)
        self.assertEqual(lib.QV_ALG_STREAM_Init(init), 0)
        self.assertEqual(lib.QV_ALG_GlobleRelease(None), 0)


if __name__ == "__main__":
    unittest.main()
