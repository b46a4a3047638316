#!/usr/bin/python3
"""The SEI queue at System V key 0x600000, read by an independent reader (ctypes and struct).

Runs inside a camera sandbox (its own IPC namespace): the probe writes through the media layer,
ipcs lists the segment, and this reader walks the ring's head and first record.
"""
import ctypes
import os
import struct
import subprocess
import unittest

PROBE = os.environ["SEI_PROBE"]
KEY = 0x600000
SHM_RDONLY = 0o10000


class SeiQueue(unittest.TestCase):
    def test_record_read_back(self):
        p = subprocess.run([PROBE], capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        out = dict(line.split(" ", 1) for line in p.stdout.splitlines())
        # Before the daemon made the queue the writer only attaches: refused, nothing made.
        self.assertEqual(out["BEFORE"], "-1")
        self.assertIn("shm queue init for reader failed", p.stderr)
        self.assertEqual(out["AFTER"], "0")
        pts = int(out["PTS"])

        ipcs = subprocess.run(["ipcs", "-m"], capture_output=True, text=True).stdout
        self.assertIn("0x00600000", ipcs)

        libc = ctypes.CDLL(None, use_errno=True)
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        shmid = libc.shmget(KEY, 0, 0)
        self.assertGreaterEqual(shmid, 0)
        addr = libc.shmat(shmid, None, SHM_RDONLY)
        self.assertNotEqual(addr, ctypes.c_void_p(-1).value)
        try:
            head = ctypes.string_at(addr, 128)
            magic, _, version, head_size, next_seq, read_pos, write_pos, _, n, d = struct.unpack_from(
                "<8sHHIQQQQQQ", head)
            self.assertEqual(magic, b"SyncBuf\0")
            self.assertEqual(head_size, 128)
            # Sequence numbers start at the creation time shifted up 32 bits: exactly one record
            # is in, the refused write left nothing.
            self.assertEqual(next_seq & 0xFFFFFFFF, 1)
            self.assertGreaterEqual(d, 21504)
            data_off = 128 + 4 * n
            node = ctypes.string_at(addr + data_off + read_pos, 24)
            mark, _, length, seq, sec, usec = struct.unpack("<HHIQII", node)
            self.assertEqual(mark, 0x57C0)
            self.assertEqual(seq, next_seq - 1)
            self.assertEqual(sec * 1000000 + usec, pts)  # queue entry stamped with the frame's time
            payload = ctypes.string_at(addr + data_off + read_pos + 24, length)
            rec_pts, rec_type, rec_len = struct.unpack_from("<Q14sH", payload)
            self.assertEqual(rec_pts, pts)
            self.assertEqual(rec_type, b"plate_overlay1")
            self.assertEqual(payload[24:24 + rec_len], b"plate:AB123;x=10")
            self.assertEqual(length, 24 + rec_len)
        finally:
            libc.shmdt(ctypes.c_void_p(addr))


if __name__ == "__main__":
    unittest.main()
