#!/usr/bin/python3
"""The hardware identity of a camera running in a device sandbox on the simulated board.

The board tool writes the device block, the firmware tree holds the product file of the board
version, and the probe program prints what the process-wide identity makes of it all.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.environ.get("LPR_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "../../../.."))
DEVBOX = os.path.join(ROOT, "scripts", "devbox")
PROBE = os.environ["HWINFO_PROBE"]
BOARD_TOOL = os.environ["QVBOARD_TOOL"]


class Camera:
    def __init__(self):
        self.state = tempfile.mkdtemp(prefix="hwinfo-state-")
        self.firmware = tempfile.mkdtemp(prefix="hwinfo-fw-")
        for d in ("usr/etc", "log", "usr_backup", "tmp_app", "home_admin"):
            os.makedirs(os.path.join(self.state, d), exist_ok=True)

    def close(self):
        shutil.rmtree(self.state, ignore_errors=True)
        shutil.rmtree(self.firmware, ignore_errors=True)

    def write(self, base, rel, text):
        path = os.path.join(base, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def run(self, devinfo_args):
        script = (
            'export QV_BOARD_SIM=/tmp/qvboard\n'
            '"$1" devinfo "${@:3}" || exit 9\n'
            '"$2"; rc=$?\n'
            'echo "DRV $(cat /tmp/drv_ver)"\n'
            'exit $rc\n')
        cmd = [DEVBOX, "--state", self.state, "--firmware", self.firmware, "--",
               "bash", "-c", script, "probe", BOARD_TOOL, PROBE] + devinfo_args
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        self.assertLike(p)
        return p

    @staticmethod
    def assertLike(p):
        if p.returncode == 9:
            raise AssertionError("board tool failed: " + p.stderr)

    @staticmethod
    def parse(p):
        info, drv = None, None
        for line in p.stdout.splitlines():
            if line.startswith("HWINFO "):
                info = json.loads(line[len("HWINFO "):])
            elif line.startswith("DRV "):
                drv = line[len("DRV "):]
        if info is None:
            raise AssertionError("no probe output:\n" + p.stdout + p.stderr)
        return info, drv


class HwInfoInDevbox(unittest.TestCase):
    def setUp(self):
        self.cam = Camera()
        self.addCleanup(self.cam.close)

    def test_identity_versions_and_product_abilities(self):
        cam = self.cam
        cam.write(cam.firmware, "board_version/0x3A1B.json",
                  '{\n  // lane camera with peer linkage\n'
                  '  "ability": {"LINKAGE_MANAGE": 1, "NUM_WIFI": 0},\n'
                  '  "extern": {"dev_name": "gate-1"}\n}\n')
        cam.write(cam.firmware, "board_version/0x4004.json",
                  '{"ability": {"LINKAGE_MANAGE": 0}}')
        cam.write(cam.state, "tmp_app/app_ver", "APP_V3.2.1.20240301\n")
        cam.write(cam.state, "usr/etc/oem_sn.cfg", '{"body": {"oem_sn": "OEM-0042"}}')
        p = cam.run(["--board", "0x3a1b", "--mac", "00:1a:2b:3c:4d:5e",
                     "--serial", "010203040a0b0c0d", "--batch", "314159265",
                     "--oem", "XYZQVCM", "--hwver", "0x03020105"])
        info, drv = Camera.parse(p)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertTrue(info["valid"])
        self.assertEqual(info["sn"], "01020304-0a0b0c0d")
        self.assertEqual(info["hw_sn"], "01020304-0a0b0c0d")
        self.assertEqual(info["mac"], "00:1a:2b:3c:4d:5e")
        self.assertEqual(info["oem"], "58.59.5a.51.56.43.4d")
        self.assertEqual(info["batch"], "314159265")
        self.assertEqual(info["hw_ver"], "09.01.02.03")
        self.assertEqual(info["board_version"], 0x3A1B)
        self.assertEqual(info["hw_board_version"], 0x3A1B)
        self.assertEqual(info["app_ver"], "V3.2.1.20240301")
        self.assertEqual(info["oem_sn"], "OEM-0042")
        self.assertEqual(info["ability"], {"LINKAGE_MANAGE": 1, "NUM_WIFI": 0})
        self.assertEqual(info["extern"], {"dev_name": "gate-1"})
        # The device SDK leaves its version file when it starts; the identity reads it back.
        self.assertIn("_", drv)
        self.assertEqual(info["drv_ver"], drv.split("_", 1)[1])
        self.assertIn("hwinfo init success.", p.stdout)
        self.assertIn("serial : 0x1 0x2 0x3 0x4 0xa 0xb 0xc 0xd", p.stdout)

    def test_unwritten_block_and_missing_product_file(self):
        p = self.cam.run(["--board", "0", "--serial", "00000001ffffffff"])
        info, _ = Camera.parse(p)
        self.assertEqual(p.returncode, 1)
        self.assertFalse(info["valid"])
        self.assertEqual(info["sn"], "00000001-ffffffff")
        self.assertEqual(info["board_version"], 0)
        self.assertIsNone(info["ability"])
        self.assertIsNone(info["oem_sn"])
        self.assertIn("hwinfo init failed, exit app run.", p.stdout)


if __name__ == "__main__":
    unittest.main()
