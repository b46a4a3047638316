#!/usr/bin/python3
"""Whole-program tests of supervisor and the bus hub programs, each run in its own device sandbox.

Launched programs are small shell scripts: each records its start in /tmp/app/starts.log and,
unless told otherwise, reports run-finish on the launcher FIFO.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.environ.get("LPR_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "../../../.."))
BUILD = os.environ.get("LPR_BINARY_DIR") or os.path.join(ROOT, "build")
DEVBOX = os.path.join(ROOT, "scripts", "devbox")
FIRMWARE = os.path.join(BUILD, "firmware")
PROGS = "/tmp/app/progs"  # inside the sandbox
QEMU_USER = os.environ.get("LPR_QEMU_USER", "")  # set when the programs run under user-mode emulation

PROGRAM = """#!/bin/sh
echo "{name} $(date +%s%N)" >> /tmp/app/starts.log
{before}
{report}
{after}
"""


class Box:
    """One camera instance: a state folder and the launch list and programs placed in it."""

    def __init__(self):
        self.state = tempfile.mkdtemp(prefix="sup-test-")
        for d in ("usr", "log", "usr_backup", "tmp_app/exec", "tmp_app/progs", "home_admin"):
            os.makedirs(os.path.join(self.state, d), exist_ok=True)

    def close(self):
        shutil.rmtree(self.state, ignore_errors=True)

    def path(self, inside):
        for prefix, sub in (("/mnt/usr", "usr"), ("/tmp/app", "tmp_app"), ("/mnt/log", "log")):
            if inside.startswith(prefix):
                return os.path.join(self.state, sub) + inside[len(prefix):]
        raise ValueError(inside)

    def program(self, name, report=True, before="", after="", report_as=None):
        text = PROGRAM.format(
            name=name, before=before, after=after,
            report=f'printf "{report_as or name} RUN_FINISH\\n" > "$WRITE_FIFO_PATH"' if report else "")
        p = self.path(f"{PROGS}/{name}")
        with open(p, "w") as f:
            f.write(text)
        os.chmod(p, 0o755)

    def launch_list(self, entries, where="/mnt/usr/app.json", raw=None):
        with open(self.path(where), "w") as f:
            f.write(raw if raw is not None else json.dumps({"app": entries}))

    def run(self, script, timeout=60):
        """Runs a shell script inside the sandbox; returns (status, output)."""
        p = subprocess.run([DEVBOX, "--state", self.state, "--firmware", FIRMWARE, "--", "bash", "-c", script],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, text=True)
        return p.returncode, p.stdout

    def starts(self):
        try:
            with open(self.path("/tmp/app/starts.log")) as f:
                return [line.split() for line in f.read().splitlines()]
        except FileNotFoundError:
            return []


def entry(name, **kw):
    e = {"path": PROGS, "name": name}
    e.update(kw)
    return e


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.box = Box()

    def tearDown(self):
        self.box.close()

    def test_start_order_is_stable_by_priority(self):
        for n in "ABCDE":
            self.box.program(n)
        self.box.launch_list([entry("A", priority=5), entry("B", priority=1), entry("C", priority=5),
                              entry("D", priority=0), entry("E", priority="9")])  # a text counts as absent
        rc, out = self.box.run("./supervisor -d 1")
        self.assertEqual(rc, 0, out)
        self.assertEqual([s[0] for s in self.box.starts()], ["D", "E", "B", "A", "C"])

    def test_timeouts_and_reports_from_other_programs(self):
        # "silent" never reports and times out at once; "late" reports for it after the wait ended.
        # "waiter" has no time-out: the report of "helper", started by it in the background, ends its wait.
        self.box.program("silent", report=False)
        self.box.program("waiter", report=False, before=f"({PROGS}/helper &)")
        self.box.program("helper", before="sleep 0.3")
        self.box.program("last")
        self.box.launch_list([entry("silent", timeout=0), entry("waiter"), entry("last", timeout=5)])
        rc, out = self.box.run("./supervisor -d 1")
        self.assertEqual(rc, 0, out)
        self.assertIn("wait app silent run finish timeout", out)
        self.assertNotIn("wait app waiter run finish timeout", out)
        # silent's own start line may land after waiter's: its wait ended at once.
        self.assertEqual(sorted(s[0] for s in self.box.starts()[:2]), ["silent", "waiter"])
        self.assertIn("last", [s[0] for s in self.box.starts()])

    def test_late_report_of_timed_out_program_ends_no_wait(self):
        # cam times out; its late report must not end cam2's wait, but cam2's own report must.
        self.box.program("cam", report=False, before=f"(sleep 0.5; printf 'cam RUN_FINISH\\n' > \"$WRITE_FIFO_PATH\") &")
        self.box.program("cam2", before="sleep 1.5")
        self.box.program("end")
        self.box.launch_list([entry("cam", timeout=0), entry("cam2", timeout=10), entry("end", timeout=10)])
        rc, out = self.box.run("./supervisor -d 1")
        self.assertEqual(rc, 0, out)
        starts = {s[0]: int(s[1]) for s in self.box.starts()}
        # end starts only after cam2 itself reported, about 1.5 s after cam2's start.
        self.assertGreater(starts["end"] - starts["cam2"], 1.2e9)
        self.assertNotIn("wait app cam2 run finish timeout", out)

    def test_output_barrier(self):
        self.box.program("quiet", before="echo quiet-says-hello")
        self.box.program("loud", before="echo loud-says-hello")
        self.box.launch_list([entry("quiet"), entry("loud", disable_log_barrier=True)])
        rc, out = self.box.run("./supervisor -d 0")
        self.assertEqual(rc, 0, out)
        self.assertIn("loud-says-hello", out)
        self.assertNotIn("quiet-says-hello", out)
        rc, out = self.box.run("./supervisor -d 1")
        self.assertIn("quiet-says-hello", out)

    def test_bad_launch_lists_exit_255(self):
        cases = {"bad json": "{\"app\": [", "not an object or array": "42"}
        for what, text in cases.items():
            with self.subTest(what):
                self.box.launch_list(None, raw=text)
                rc, out = self.box.run("./supervisor -d 1")
                self.assertEqual(rc, 255, out)
                self.assertIn("LoadConfigFile failed", out)
        os.remove(self.box.path("/mnt/usr/app.json"))
        rc, out = self.box.run("./supervisor -d 1")
        self.assertEqual(rc, 255, out)
        self.assertIn("load default app file failed", out)

    def test_falls_back_to_the_firmware_launch_list(self):
        self.box.program("fw")
        self.box.launch_list([entry("fw")], where="/tmp/app/exec/app.json")
        rc, out = self.box.run("./supervisor -d 1")
        self.assertEqual(rc, 0, out)
        self.assertIn("load user app file failed, try load default", out)
        self.assertEqual([s[0] for s in self.box.starts()], ["fw"])

    def test_stale_temporaries_of_the_list_are_removed_at_start(self):
        # A launcher killed inside a write of the list left these behind.
        self.box.program("a")
        self.box.launch_list([entry("a")])
        usr = self.box.path("/mnt/usr")
        stale = ["app.json.tmp.Ab12Cd", "app.json.tmp.x9Y8z7"]
        for n in stale + ["app.json.backup", "other.tmp.Ab12Cd"]:
            with open(os.path.join(usr, n), "w") as f:
                f.write("{}")
            os.chmod(os.path.join(usr, n), 0o600 if n in stale else 0o644)
        rc, out = self.box.run("./supervisor -d 1")
        self.assertEqual(rc, 0, out)
        self.assertIn("removed 2 stale temporary files of /mnt/usr/app.json", out)
        self.assertEqual(sorted(os.listdir(usr)), ["app.json", "app.json.backup", "etc", "other.tmp.Ab12Cd"])
        self.assertEqual([s[0] for s in self.box.starts()], ["a"])

    # qemu-user starts the child before it looks for the program, so posix_spawn succeeds there
    # and the child exits 127 instead of the call failing with ENOENT as on the camera.
    @unittest.skipIf(QEMU_USER, f"qemu-user {QEMU_USER}: posix_spawn reports no ENOENT")
    def test_program_that_cannot_start_does_not_hang_the_boot(self):
        self.box.program("after")
        self.box.launch_list([entry("missing"), entry("after")])
        rc, out = self.box.run("./supervisor -d 1", timeout=30)
        self.assertEqual(rc, 0, out)
        self.assertIn("posix_spawn failed", out)
        self.assertEqual([s[0] for s in self.box.starts()], ["after"])


def dpctl_request(body):
    return f"./dpctl --addr 127.0.0.1:10300 request DP_MSG_SUPERVISOR_CTRL '{body}' 2>/dev/null"


class LaunchListServiceTest(unittest.TestCase):
    def setUp(self):
        self.box = Box()

    def tearDown(self):
        self.box.close()

    def service(self, script):
        # supervisor's child keeps serving after the parent returns; give it a moment to listen.
        return self.box.run(f"./supervisor -d 1 >/dev/null 2>&1; for i in $(seq 50); do "
                            f"./dpctl --addr 127.0.0.1:10300 request NONE '{{}}' >/dev/null 2>&1 && break; sleep 0.1; done; {script}")

    def test_get_and_set(self):
        self.box.launch_list([], where="/tmp/app/exec/app.json")
        new_list = {"app": [{"path": "/x", "name": "y", "priority": 3}]}
        script = "; echo ===; ".join([
            dpctl_request('{"type":"get_app_launch_cfg"}'),              # no user list yet
            dpctl_request(json.dumps({"type": "set_app_launch_cfg", "body": new_list})),
            dpctl_request('{"type":"get_app_launch_cfg"}'),
            dpctl_request('{"type":"set_app_launch_cfg","body":"text"}'),
            dpctl_request('not json'),
        ])
        rc, out = self.service(script)
        answers = [json.loads(part) for part in out.split("===")]
        self.assertEqual(answers[0], {"state": 400, "error_msg": "read config file failed"})
        self.assertEqual(answers[1], {"state": 200, "error_msg": ""})
        self.assertEqual(answers[2], {"state": 200, "error_msg": "", "body": new_list})
        self.assertEqual(answers[3]["state"], 400)
        self.assertEqual(answers[4], {"state": 400, "error_msg": "parse json failed"})
        with open(self.box.path("/mnt/usr/app.json")) as f:
            text = f.read()
        self.assertEqual(json.loads(text), new_list)
        self.assertIn("\n\t", text)  # styled, indented text

    def test_requests_that_do_nothing_are_answered_with_an_error(self):
        self.box.launch_list([], where="/tmp/app/exec/app.json")
        bodies = ['[]', '{}', '{"type":5}', '{"type":"reboot"}', '{"type":["get_app_launch_cfg"]}']
        rc, out = self.service("; echo ===; ".join(dpctl_request(b) for b in bodies))
        for body, part in zip(bodies, out.split("===")):
            with self.subTest(body):
                self.assertEqual(json.loads(part), {"state": 400, "error_msg": "unknown type"})
        self.assertFalse(os.path.exists(self.box.path("/mnt/usr/app.json")))

    def test_service_answers_while_the_launch_waits_for_ever(self):
        # "stuck" never reports and has no time-out: the launch waits there for ever, but the list
        # can still be read and repaired over the bus.
        self.box.program("stuck", report=False)
        self.box.program("never")
        self.box.launch_list([entry("stuck"), entry("never")])
        fixed = {"app": [{"path": PROGS, "name": "stuck", "timeout": 1}]}
        get = dpctl_request('{"type":"get_app_launch_cfg"}')
        script = (f"./supervisor -d 1 >/tmp/sup.out 2>&1 & "
                  f"for i in $(seq 100); do {get} >/tmp/get.out && break; sleep 0.1; done; "
                  f"cat /tmp/get.out; echo @@@; "
                  + dpctl_request(json.dumps({"type": "set_app_launch_cfg", "body": fixed})) +
                  "; echo @@@; cat /tmp/sup.out")
        rc, out = self.box.run(script)
        got, answer, console = out.split("@@@")
        self.assertEqual(json.loads(got)["body"]["app"][0]["name"], "stuck", out)
        self.assertEqual(json.loads(answer), {"state": 200, "error_msg": ""})
        self.assertNotIn("all app run finish", console)  # still waiting
        with open(self.box.path("/mnt/usr/app.json")) as f:
            self.assertEqual(json.loads(f.read()), fixed)
        self.assertEqual([s[0] for s in self.box.starts()], ["stuck"])

    def test_python_client(self):
        self.box.launch_list([], where="/tmp/app/exec/app.json")
        py = os.path.join(ROOT, "platform/baseplat/python")
        rc, out = self.service(
            f"PYTHONPATH={py} /usr/bin/python3 -c \"import dpbus, json; c = dpbus.DpBus('127.0.0.1', 10300, 'pytest');"
            f" print(c.request('DP_MSG_SUPERVISOR_CTRL', json.dumps({{'type':'set_app_launch_cfg','body':{{'app':[]}}}}).encode(), 2000).decode())\"")
        self.assertEqual(json.loads(out), {"state": 200, "error_msg": ""}, out)


class HubProgramsTest(unittest.TestCase):
    def setUp(self):
        self.box = Box()

    def tearDown(self):
        self.box.close()

    def test_dp_hub_serves_bus_and_store_when_it_reports(self):
        self.box.launch_list([{"path": "/mnt/app/exec", "name": "dp_hub", "args": ["-p", "7"], "timeout": 10},
                              {"path": "/mnt/app/exec", "name": "toll_stub_app", "timeout": 10}])
        rc, out = self.box.run(
            "./supervisor -d 1; ./kvctl set hello world && ./kvctl get hello; "
            "./dpctl request NOBODY '{}'; echo dpctl=$?")
        self.assertEqual(rc, 0, out)
        self.assertIn("main[61] log output level 7", out)
        self.assertNotIn("run finish timeout", out)
        self.assertIn("world", out)
        self.assertIn("this device is not support etc , so exit.", out)
        self.assertRegex(out, r"dpctl=[1-9]")  # the bus answers at once that nobody serves NOBODY

    def test_dp_hub_exits_249_when_the_bus_port_is_taken(self):
        rc, out = self.box.run("socat TCP-LISTEN:6101,bind=127.0.0.1,reuseaddr,fork /dev/null & sleep 0.3; "
                               "./dp_hub; echo status=$?")
        self.assertIn("status=249", out)
        self.assertIn("ASSERT ((false == bret)) is true, then return -7", out)

    def test_empty_stub_never_reports(self):
        self.box.program("after")
        self.box.launch_list([{"path": "/mnt/app/exec", "name": "empty_stub_app", "timeout": 1}, entry("after")])
        rc, out = self.box.run("./supervisor -d 1")
        self.assertIn("wait app empty_stub_app run finish timeout", out)


if __name__ == "__main__":
    unittest.main()
