#!/usr/bin/env python3
"""The library's GB2312 converters, loaded as a host loads them (ctypes), against iconv on every
assigned GB2312 code, in both directions."""
import ctypes
import os
import subprocess
import unittest

LIB = os.environ.get("PLATESENSE_LIBRARY", "")
BASEPLAT = os.environ.get("BASEPLAT_LIBRARY", "")

# Where the library's table knowingly differs from iconv's GB2312 (code: (library, iconv)):
# 0xA1AC is read as U+2225, which therefore stands twice in the table (0xA1CE is its place).
KNOWN = {0xA1AC: (0x2225, 0x2016)}


def assigned_codes():
    rows = list(range(0xA1, 0xAA)) + list(range(0xB0, 0xF8))
    codes = []
    for a in rows:
        for b in range(0xA1, 0xFF):
            codes.append((a << 8) | b)
    return codes


def iconv_map(codes):
    """iconv's UTF-8 of each code, or None when iconv has none; one iconv run per row."""
    out = {}
    for row in sorted({c >> 8 for c in codes}):
        cols = [c for c in codes if c >> 8 == row]
        data = b"\n".join(bytes([c >> 8, c & 0xFF]) for c in cols)
        r = subprocess.run(["iconv", "-c", "-f", "GB2312", "-t", "UTF-8"], input=data,
                           capture_output=True, check=False)
        parts = r.stdout.split(b"\n")
        assert len(parts) == len(cols), row
        for c, p in zip(cols, parts):
            out[c] = p.decode("utf-8") if p else None
    return out


@unittest.skipIf(os.environ.get("LPR_QEMU_USER"),
                 "qemu-user: this PC's Python cannot load the target's 32-bit ARM library (ctypes)")
class Gb2312AgainstIconv(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ctypes.CDLL(BASEPLAT, mode=ctypes.RTLD_GLOBAL)
        cls.lib = ctypes.CDLL(LIB)
        for f in (cls.lib.RGN_Gb2312_To_UTF8, cls.lib.RGN_UTF8_To_Gb2312):
            f.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
            f.restype = ctypes.c_int
        cls.codes = assigned_codes()
        cls.iconv = iconv_map(cls.codes)

    def to_utf8(self, data, size=64):
        buf = ctypes.create_string_buffer(size)
        n = self.lib.RGN_Gb2312_To_UTF8(buf, size, data, len(data))
        self.assertEqual(buf.raw[n], 0)
        return buf.raw[:n]

    def to_gb(self, data, size=64):
        buf = ctypes.create_string_buffer(size)
        n = self.lib.RGN_UTF8_To_Gb2312(buf, size, data, len(data))
        self.assertEqual(buf.raw[n], 0)
        return buf.raw[:n]

    def test_every_assigned_code_agrees_with_iconv(self):
        assigned = [c for c in self.codes if self.iconv[c] is not None]
        self.assertEqual(len(assigned), 7445)
        diffs = {}
        for c in assigned:
            gb = bytes([c >> 8, c & 0xFF])
            ours = self.to_utf8(gb).decode("utf-8")
            if ours != self.iconv[c]:
                diffs[c] = (ord(ours), ord(self.iconv[c]))
            back = self.to_gb(ours.encode("utf-8"))
            # U+2225 stands twice in the table; its reverse form is the first place.
            self.assertEqual(back, b"\xa1\xac" if c == 0xA1CE else gb, hex(c))
        self.assertEqual(diffs, KNOWN)

    def test_iconv_form_of_the_differing_code(self):
        # iconv's U+2016 for 0xA1AC has no place in the library's table.
        self.assertEqual(self.to_gb("\u2016".encode()), b"?")

    def test_unassigned_and_foreign_text(self):
        unassigned = [c for c in self.codes if self.iconv[c] is None]
        self.assertEqual(len(unassigned), 81 * 94 - 7445)
        for c in unassigned:
            self.assertEqual(self.to_utf8(bytes([c >> 8, c & 0xFF])), b"?", hex(c))
        # Text iconv cannot put into GB2312 becomes "?" per character, never NUL bytes.
        for text in ("€", "Ü", "😀", "\ufffd"):
            r = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GB2312"], input=text.encode(),
                               capture_output=True)
            self.assertNotEqual(r.returncode, 0, text)
            self.assertEqual(self.to_gb(("京" + text + "A").encode()), b"\xbe\xa9?A")


if __name__ == "__main__":
    unittest.main()
