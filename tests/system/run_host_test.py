#!/usr/bin/python3
"""The README's run command: boots the camera in a device sandbox and serves it to this PC.

The test runs in a network namespace of its own, so that the camera's ports are offered on their
default numbers, as the README and the banner show them, without meeting anything on this PC.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.realpath(os.environ["LPR_SOURCE_DIR"])
BUILD = os.path.realpath(os.environ["LPR_BINARY_DIR"])
BIN = BUILD + "/bin"
RUN_HOST = ROOT + "/scripts/run-host.sh"


def rel(path):
    """A path as run-host.sh prints it: relative when it lies in the checkout."""
    path = os.path.realpath(path)
    return path[len(ROOT) + 1:] if path.startswith(ROOT + "/") else path


def shell(cmd, timeout=30):
    return subprocess.run(["bash", "-c", cmd], cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout)


def readme_commands():
    """The commands the README's run section gives for another terminal."""
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    block = text.split("from another terminal, in the checkout:", 1)[1].split("\n\n")[1]
    return [line.strip() for line in block.splitlines() if line.startswith("    ")]


class RunHost:
    """run-host.sh in the background; its output is read line by line."""

    def __init__(self, state, build=BUILD, publish=None):
        env = dict(os.environ, NO_BUILD="1", BUILD_DIR=build, STATE=state)
        env.pop("PUBLISH", None)
        if publish is not None:
            env["PUBLISH"] = publish
        self.proc = subprocess.Popen([RUN_HOST], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.seen = []

    def read_until(self, text, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            self.seen.append(line)
            if text in line:
                return True
        return False

    def output(self):
        return "".join(self.seen)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
        rc = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        return rc


class RunHostTest(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="run-host-")

    def tearDown(self):
        shutil.rmtree(self.state, ignore_errors=True)

    def test_boots_and_every_printed_command_works(self):
        # The defaults, and the store offered a second time on another PC port.
        host = RunHost(self.state, publish="6101 6102 10300 16102:6102")
        try:
            self.assertTrue(host.read_until("all app run finish"), host.output())
            out = host.output()
            self.assertIn("wait app empty_stub_app run finish timeout", out)  # the placeholder never reports
            banner = out.split("try, from " + ROOT + ":\n", 1)[1].split("Ctrl-C stops it.")[0]
            printed = [line.strip() for line in banner.splitlines() if line.strip()]
            self.assertEqual(len(printed), 4, banner)

            # Every command the banner prints, as printed.
            for cmd in printed:
                with self.subTest(banner=cmd):
                    r = shell(cmd)
                    self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout} {r.stderr}")
                    if "get_app_launch_cfg" in cmd:
                        self.assertIn("read config file failed", r.stdout)  # the PC's list is the firmware's
            # Every command of the README, with this run's build and state folders.
            for cmd in readme_commands():
                with self.subTest(readme=cmd):
                    self.assertIn(cmd.split()[0].replace("build/", "", 1).replace("scripts/", ""),
                                  " ".join(printed))  # the banner shows the same tools
                    run = re.sub(r"^build/", rel(BUILD) + "/", cmd).replace(".state/host", rel(self.state))
                    r = shell(run)
                    self.assertEqual(r.returncode, 0, f"{run}: {r.stdout} {r.stderr}")

            # A value stored through the PC port lands in the camera's store, on disk.
            r = shell(f"{BIN}/kvctl --addr 127.0.0.1:16102 set dev_name lane-1")
            self.assertEqual(r.returncode, 0, r.stderr)
            r = shell(f"scripts/devbox-enter {self.state} ./kvctl get dev_name")
            self.assertEqual(r.stdout, "lane-1")
            self.assertIn("dev_name", shell(f"{BIN}/kvctl list").stdout)
            with open(os.path.join(self.state, "usr/kvdb/kvdb/dev_name")) as f:
                self.assertEqual(f.read(), "lane-1")
        finally:
            self.assertEqual(host.stop(), 0)
        # Ctrl-C ends the whole camera.
        with open(os.path.join(self.state, "devbox.pid")) as f:
            pid = int(f.read())
        for _ in range(50):
            if not os.path.exists(f"/proc/{pid}"):
                break
            time.sleep(0.1)
        self.assertFalse(os.path.exists(f"/proc/{pid}"))

    def test_a_camera_that_does_not_start_is_a_failure(self):
        # A build folder whose launcher fails at once.
        build = tempfile.mkdtemp(prefix="run-host-build-")
        try:
            os.makedirs(build + "/firmware")
            with open(build + "/firmware/supervisor", "w") as f:
                f.write("#!/bin/sh\necho 'load default app file failed'\nexit 3\n")
            os.chmod(build + "/firmware/supervisor", 0o755)
            host = RunHost(self.state, build=build)
            host.read_until("never printed")
            rc = host.stop()
            out = host.output()
            self.assertNotEqual(rc, 0, out)
            self.assertNotIn("Camera running", out)
            self.assertIn("the camera did not start (status 3)", out)
            self.assertIn("load default app file failed", out)
        finally:
            shutil.rmtree(build, ignore_errors=True)


class DevboxTest(unittest.TestCase):
    def test_firmware_of_a_build_outside_the_checkout_finds_its_libraries(self):
        # Like a build folder under /tmp: programs in firmware/, their library in lib/ beside it,
        # found through the program's run path.
        build = tempfile.mkdtemp(prefix="devbox-build-", dir="/tmp")
        try:
            os.makedirs(build + "/lib")
            os.makedirs(build + "/firmware")
            with open(build + "/greet.c", "w") as f:
                f.write('const char* greet(void) { return "hello from lib"; }\n')
            with open(build + "/main.c", "w") as f:
                f.write('#include <stdio.h>\nconst char* greet(void);\n'
                        'int main(void) { puts(greet()); return 0; }\n')
            subprocess.run(["cc", "-shared", "-fPIC", "-o", build + "/lib/libgreet.so", build + "/greet.c"],
                           check=True)
            subprocess.run(["cc", "-o", build + "/firmware/prog", build + "/main.c", "-L" + build + "/lib",
                            "-lgreet", "-Wl,-rpath," + build + "/lib"], check=True)
            r = subprocess.run([ROOT + "/scripts/devbox", "--firmware", build + "/firmware", "--", "./prog"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stdout.strip()), (0, "hello from lib"), r.stdout)
        finally:
            shutil.rmtree(build, ignore_errors=True)


def in_own_network_namespace():
    """Re-runs this file in a new network namespace with its loopback up."""
    if os.environ.get("RUN_HOST_TEST_NETNS") == "1":
        return
    ns = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--net"]
    env = dict(os.environ, RUN_HOST_TEST_NETNS="1")
    os.execvpe(ns[0], ns + ["sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable,
                            os.path.abspath(__file__)] + sys.argv[1:], env)


if __name__ == "__main__":
    in_own_network_namespace()
    unittest.main()
