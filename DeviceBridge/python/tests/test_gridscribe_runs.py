"""gridscribe run by itself under the real interpreter, started the way the application starts
a worker: what each way a run can end leaves behind, when no phone is reached.

Usage: test_gridscribe_runs.py <python3.11> <worker dir> <shipped profile>
"""
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

PYTHON = sys.argv[1]
WORKER_DIR = sys.argv[2]
SHIPPED_PROFILE = sys.argv[3]
BOOTSTRAP = ("import sys; sys.path[0] = sys.argv.pop(1); import gridscribe; "
             "raise SystemExit(gridscribe.main())")
STOPPED = b"Tessaloom native bridge stopped safely.\n"
ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
LIBRARIES = "/usr/lib/x86_64-linux-gnu"


def run_worker(args):
    return subprocess.run([PYTHON, "-E", "-S", "-B", "-c", BOOTSTRAP, WORKER_DIR, *args],
                          env=ENV, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def private_file(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.fchmod(fd, 0o600)
        os.write(fd, data)
    finally:
        os.close(fd)


with open(SHIPPED_PROFILE, "rb") as shipped:
    PROFILE_BYTES = shipped.read()
PROFILE = plistlib.loads(PROFILE_BYTES)
UDID = PROFILE["device"]["identifier"]


class RequestDirectory:
    """A private request directory (0700) with a request, and a private copy of the shipped
    profile beside it."""

    def __init__(self, request):
        self.root = tempfile.mkdtemp()
        os.chmod(self.root, 0o700)
        self.dir = os.path.join(self.root, "requests")
        os.mkdir(self.dir, 0o700)
        os.chmod(self.dir, 0o700)
        self.profile = os.path.join(self.root, "profile.plist")
        self.request = os.path.join(self.dir, "request.plist")
        self.response = os.path.join(self.dir, "response.plist")
        private_file(self.profile, PROFILE_BYTES)
        private_file(self.request, plistlib.dumps(request, fmt=plistlib.FMT_BINARY))

    def arguments(self, udid=UDID, leave_out=None):
        options = [("--profile", self.profile), ("--request", self.request),
                   ("--response", self.response), ("--udid", udid),
                   ("--imobiledevice-library", f"{LIBRARIES}/libimobiledevice-1.0.so.6"),
                   ("--usbmuxd-library", f"{LIBRARIES}/libusbmuxd-2.0.so.6"),
                   ("--plist-library", f"{LIBRARIES}/libplist-2.0.so.3")]
        return [part for option, value in options if option != leave_out for part in (option, value)]

    def entries(self):
        return sorted(os.listdir(self.dir))

    def read_response(self):
        with open(self.response, "rb") as f:
            data = f.read()
        return plistlib.loads(data, fmt=plistlib.FMT_BINARY), os.stat(self.response).st_mode & 0o7777

    def close(self):
        shutil.rmtree(self.root)


READ = {"action": "read"}
APPLY = {"action": "apply", "iconState": PROFILE["proposedIconState"]}


class GridscribeRuns(unittest.TestCase):
    def run_in(self, request, **arguments):
        work = RequestDirectory(request)
        self.addCleanup(work.close)
        return work, run_worker(work.arguments(**arguments))

    def assert_stopped_without_response(self, work, result):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, STOPPED)
        self.assertEqual(work.entries(), ["request.plist"])

    def test_a_missing_option_stops_safely_without_usage_or_response(self):
        for option in ("--plist-library", "--profile", "--udid"):
            with self.subTest(option=option):
                work, result = self.run_in(READ, leave_out=option)
                self.assert_stopped_without_response(work, result)

    def test_help_prints_usage_then_stops_safely(self):
        result = run_worker(["--help"])
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith(b"usage: -c [-h] --profile PROFILE --request REQUEST"),
                        result.stdout)
        self.assertIn(b"\nTessaloom pinned layout bridge\n", result.stdout)
        self.assertEqual(result.stderr, STOPPED)

    def test_a_wrong_udid_leaves_no_response_whatever_the_action(self):
        wrong = UDID[:-1] + ("1" if UDID[-1] != "1" else "2")
        for request in (READ, APPLY):
            with self.subTest(action=request["action"]):
                work, result = self.run_in(request, udid=wrong)
                self.assert_stopped_without_response(work, result)

    def test_an_unsupported_action_leaves_no_response(self):
        work, result = self.run_in({"action": "write"})
        self.assert_stopped_without_response(work, result)

    def test_a_profile_that_is_not_private_cannot_load(self):
        work = RequestDirectory(READ)
        self.addCleanup(work.close)
        os.chmod(work.profile, 0o644)
        self.assert_stopped_without_response(work, run_worker(work.arguments()))

    def test_a_failed_read_after_the_reservation_leaves_no_response(self):
        # No phone is reachable here: the read fails once the response file is reserved.
        work, result = self.run_in(READ)
        self.assert_stopped_without_response(work, result)

    def test_a_failed_apply_leaves_its_failure_record(self):
        # The first fresh read fails: nothing was written to the phone.
        work, result = self.run_in(APPLY)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, STOPPED)
        response, mode = work.read_response()
        self.assertEqual(response, {"schemaVersion": 1, "action": "apply", "writeInvoked": False})
        self.assertIs(response["writeInvoked"], False)
        self.assertEqual(mode, 0o600)

    def test_main_takes_an_argument_list_of_text_or_bytes(self):
        code = ("import sys; sys.path[0] = sys.argv.pop(1); import gridscribe; "
                "print(gridscribe.main(['--unknown', b'--profile=/x']))")
        result = subprocess.run([PYTHON, "-E", "-S", "-B", "-c", code, WORKER_DIR], env=ENV,
                                capture_output=True, timeout=60)
        self.assertEqual(result.stdout, b"1\n")
        self.assertEqual(result.stderr, STOPPED)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
