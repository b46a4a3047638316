#!/usr/bin/env python3
"""plate_decode as a user runs it: JSON in, one JSON object out, clear errors for bad input."""
import json
import os
import subprocess
import unittest

TOOL = os.environ["PLATE_DECODE"]


def run(obj, raw=None):
    data = raw if raw is not None else json.dumps(obj).encode()
    return subprocess.run([TOOL], input=data, capture_output=True)


class PlateDecodeTool(unittest.TestCase):
    def test_steps(self):
        r = run({"steps": ["京", "京", "A", "-", "1", "2", "3", "4", "5"], "type": 13})
        self.assertEqual(r.returncode, 0, r.stderr)
        out = json.loads(r.stdout.decode("utf-8"))
        self.assertEqual(out["plate"], "京A12345")
        self.assertEqual(out["type"], 13)
        self.assertEqual(out["color_name"], "蓝色")
        self.assertTrue(out["is_legal"])
        self.assertEqual([c["id"] for c in out["chars"]], [0, 42, 67, 68, 69, 70, 71])

    def test_class_major_scores_2309(self):
        scores = [0.0] * (89 * 32)
        for t, c in enumerate([18, 43, 67, 68, 69, 70, 71]):  # 粤B12345
            scores[c * 32 + t] = 0.8
        r = run({"generation": 2309, "char_scores": scores, "type": 14, "color": 1})
        out = json.loads(r.stdout.decode("utf-8"))
        self.assertEqual(out["plate"], "粤B12345")
        self.assertEqual(out["color_head"], 1)
        self.assertTrue(out["is_legal"])

    def test_bad_input(self):
        for obj, raw in (({}, b"{not json"), ({"char_scores": [1, 2]}, None),
                         ({"steps": ["x"]}, None), ({"steps": [], "type": 99}, None),
                         ({"generation": 1999, "steps": []}, None)):
            r = run(obj, raw)
            self.assertEqual(r.returncode, 2, obj)
            self.assertTrue(r.stderr.startswith(b"plate_decode: "), r.stderr)


if __name__ == "__main__":
    unittest.main()
