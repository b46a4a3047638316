#!/usr/bin/env python3
"""libplatesense as a host sees it: it exports its C interface and nothing else, and it takes
the base framework's functions from the host process instead of linking the framework."""
import ctypes
import os
import subprocess
import sys
import unittest

LIB = os.environ["PLATESENSE_LIBRARY"]
BASEPLAT = os.environ["BASEPLAT_LIBRARY"]


def dynamic_symbols(defined):
    """Demangled names of the library's dynamic symbols, defined or undefined."""
    flag = "--defined-only" if defined else "--undefined-only"
    out = subprocess.run(["nm", "-D", "-C", flag, LIB], capture_output=True, text=True, check=True).stdout
    return [line.split(None, 2)[-1] if defined else line.split(None, 1)[-1]
            for line in out.splitlines() if line.strip()]


class LibrarySurface(unittest.TestCase):
    def test_exports_only_its_c_interface(self):
        foreign = [s for s in dynamic_symbols(True)
                   if not s.startswith("QV_ALG_") and s not in ("RGN_Gb2312_To_UTF8", "RGN_UTF8_To_Gb2312")]
        self.assertEqual(foreign, [])

    def test_base_framework_comes_from_the_host(self):
        self.assertTrue(any(s.startswith("Log_DbgTrace(") for s in dynamic_symbols(False)))
        needed = subprocess.run(["readelf", "-d", LIB], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("baseplat", needed)
        if os.environ.get("LPR_QEMU_USER"):
            self.skipTest("qemu-user %s: this PC's Python cannot load the target's 32-bit ARM library "
                          "(ctypes)" % os.environ["LPR_QEMU_USER"])
        # A host without the framework cannot load it; a host that has it loaded can.
        probe = ("import ctypes,sys\n"
                 "if len(sys.argv) > 2: ctypes.CDLL(sys.argv[2], mode=ctypes.RTLD_GLOBAL)\n"
                 "ctypes.CDLL(sys.argv[1])\n")
        alone = subprocess.run([sys.executable, "-c", probe, LIB], capture_output=True, text=True)
        self.assertNotEqual(alone.returncode, 0)
        self.assertIn("undefined symbol", alone.stderr)
        hosted = subprocess.run([sys.executable, "-c", probe, LIB, BASEPLAT], capture_output=True, text=True)
        self.assertEqual(hosted.returncode, 0, hosted.stderr)


if __name__ == "__main__":
    unittest.main()
