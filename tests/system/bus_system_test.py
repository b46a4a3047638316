#!/usr/bin/python3
"""The message bus and the configuration store of a real dp_hub, inside one device sandbox.

Run through scripts/devbox (the CTest entry does): dp_hub listens on the camera's fixed ports."""
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["LPR_SOURCE_DIR"], "platform/baseplat/python"))
import dpbus  # noqa: E402
import kvdb  # noqa: E402

BIN = os.environ["LPR_BINARY_DIR"] + "/bin"


def wait_port(port, up=True, limit=5.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            if up:
                return True
        except OSError:
            if not up:
                return True
        time.sleep(0.02)
    return False


def dpctl(*args, timeout=10):
    r = subprocess.run([BIN + "/dpctl", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=timeout)
    r.stdout = r.stdout.rstrip("\n")
    return r


class Hub:
    def __init__(self):
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([BIN + "/dp_hub"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        assert wait_port(6101) and wait_port(6102), "dp_hub did not come up"

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        assert wait_port(6101, up=False)


class Answerer(threading.Thread):
    """A Python client that answers `method` with "py(<body>)", or never answers when silent."""

    def __init__(self, method, silent=False):
        super().__init__(daemon=True)
        self.bus = dpbus.DpBus("127.0.0.1", 6101, "py-" + method)
        self.bus.listen(method, answer=True)
        self.silent = silent
        self.start()

    def run(self):
        while True:
            m = self.bus.receive()
            if m is None:
                return
            if m.expects_response and not self.silent:
                self.bus.respond(m, b"py(" + m.data + b")")


class BusSystemTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hub = Hub()
        cls.hub.start()

    @classmethod
    def tearDownClass(cls):
        cls.hub.kill()

    def test_nested_request_and_hub_restart(self):
        # A C++ handler asks a Python client from inside its own handler.
        py = Answerer("INNER")
        probe = subprocess.Popen([BIN + "/bus_probe", "OUTER", "INNER"], stdout=subprocess.PIPE, text=True)
        try:
            self.assertIn("listen OUTER: 0", probe.stdout.readline())
            r = dpctl("request", "OUTER", "ping")
            self.assertEqual(r.stdout, "outer(py(ping))", r.stderr)

            # The hub goes away and comes back: the C++ client reconnects and listens again.
            self.hub.kill()
            self.hub.start()
            py = Answerer("INNER")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                r = dpctl("request", "OUTER", "again")
                if r.returncode == 0:
                    break
                time.sleep(0.1)
            self.assertEqual(r.stdout, "outer(py(again))", r.stderr)
        finally:
            probe.kill()
            probe.wait()

    def test_notification_reaches_three_listeners(self):
        listeners = [subprocess.Popen([BIN + "/dpctl", "listen", "NEWS", "--count", "1"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                     for _ in range(3)]
        for p in listeners:  # each says when its subscription stands
            self.assertIn("# listening to NEWS", p.stdout.readline())
        self.assertEqual(dpctl("send", "NEWS", "hello").returncode, 0)
        outs = [p.communicate(timeout=5)[0] for p in listeners]
        for out in outs:
            self.assertIn("hello", out)

    def test_request_without_answerer_fails_at_once_and_time_out_is_honoured(self):
        start = time.monotonic()
        # Long before its time-out, even when dpctl itself starts slowly (emulated, loaded machine).
        r = dpctl("request", "NOBODY", "x", "--timeout", "20000")
        self.assertNotEqual(r.returncode, 0)
        self.assertLess(time.monotonic() - start, 5.0)

        Answerer("SLOW", silent=True)
        bus = dpbus.DpBus("127.0.0.1", 6101, "timer")
        self.addCleanup(bus.close)
        for ms in (300, 800):
            start = time.monotonic()
            with self.assertRaises(dpbus.DpError):
                bus.request("SLOW", b"x", timeout_ms=ms)
            took = (time.monotonic() - start) * 1000
            self.assertLess(abs(took - ms), ms * 0.1, f"{ms} ms request took {took:.0f} ms")

    def test_malformed_frames_from_a_raw_socket(self):
        for junk in (b"GET / HTTP/1.0\r\n\r\n", b"\xff" * 64, b"\x00" * 7):
            subprocess.run(["socat", "-t", "1", "-", "TCP:127.0.0.1:6101"], input=junk, timeout=10)
        Answerer("STILL")
        r = dpctl("request", "STILL", "there")
        self.assertEqual(r.stdout, "py(there)", r.stderr)
        with open("/mnt/log/system.log", errors="replace") as f:
            self.assertIn("dp hub refused a frame", f.read())

    def test_store_survives_a_hub_restart(self):
        with kvdb.KvdbClient("skvdb") as c:
            c.set("net_port", b'{"http":80}')
        self.hub.kill()
        self.hub.start()
        r = subprocess.run([BIN + "/kvctl", "--store", "skvdb", "get", "net_port"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(r.stdout, '{"http":80}')
        self.assertTrue(os.path.exists("/mnt/usr/kvdb/skvdb/net_port"))


if __name__ == "__main__":
    if not os.environ.get("DEVBOX"):
        sys.exit("run me inside scripts/devbox")
    unittest.main()
