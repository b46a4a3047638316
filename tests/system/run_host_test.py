#!/usr/bin/python3
"""The README's run command: boots the camera in a device sandbox and serves it to this PC."""
import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

ROOT = os.environ["LPR_SOURCE_DIR"]
BUILD = os.environ["LPR_BINARY_DIR"]
BIN = BUILD + "/bin"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RunHostTest(unittest.TestCase):
    def test_boots_and_is_reachable_from_another_terminal(self):
        state = tempfile.mkdtemp(prefix="run-host-")
        store_port, list_port = free_port(), free_port()
        env = dict(os.environ, NO_BUILD="1", BUILD_DIR=BUILD, STATE=state,
                   PUBLISH=f"{store_port}:6102 {list_port}:10300")
        host = subprocess.Popen([ROOT + "/scripts/run-host.sh"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            seen = []
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                line = host.stdout.readline()
                seen.append(line)
                if "all app run finish" in line:
                    break
            out = "".join(seen)
            self.assertIn("all app run finish", out)
            self.assertIn("wait app empty_stub_app run finish timeout", out)  # the placeholder never reports

            def run(*cmd):
                for _ in range(50):  # the published ports come up with the launch-list service
                    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    if r.returncode == 0:
                        return r.stdout
                    time.sleep(0.1)
                self.fail(f"{cmd}: {r.stderr}")

            run(BIN + "/kvctl", "--addr", f"127.0.0.1:{store_port}", "set", "dev_name", "lane-1")
            self.assertEqual(run(ROOT + "/scripts/devbox-enter", state, "./kvctl", "get", "dev_name"), "lane-1")
            answer = run(BIN + "/dpctl", "--addr", f"127.0.0.1:{list_port}", "request",
                         "DP_MSG_SUPERVISOR_CTRL", '{"type":"get_app_launch_cfg"}')
            self.assertIn("read config file failed", answer)  # the PC's list is the firmware's default
            with open(os.path.join(state, "usr/kvdb/kvdb/dev_name")) as f:
                self.assertEqual(f.read(), "lane-1")
        finally:
            os.killpg(host.pid, signal.SIGTERM)
            host.wait(timeout=30)
        # Ctrl-C ends the whole camera.
        with open(os.path.join(state, "devbox.pid")) as f:
            pid = int(f.read())
        for _ in range(50):
            if not os.path.exists(f"/proc/{pid}"):
                break
            time.sleep(0.1)
        self.assertFalse(os.path.exists(f"/proc/{pid}"))


if __name__ == "__main__":
    unittest.main()
