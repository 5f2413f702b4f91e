"""The worker modules under the real interpreter, started the way the application starts them.

Usage: test_worker_modules.py <python3.11> <worker dir>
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
BOOTSTRAP = ("import sys; sys.path[0] = sys.argv.pop(1); import gridcommit; "
             "raise SystemExit(gridcommit.main())")
STOPPED = b"Tessaloom modern Apply bridge stopped safely.\n"
ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
UDID = "0123456789abcdef0123456789abcdef01234567"


def run_worker(args, worker_dir=WORKER_DIR):
    return subprocess.run([PYTHON, "-E", "-S", "-B", "-c", BOOTSTRAP, worker_dir, *args],
                          env=ENV, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def private_file(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.fchmod(fd, 0o600)
        os.write(fd, data)
    finally:
        os.close(fd)


class WorkDirectory:
    """A private work directory holding a request and a device identifier."""

    def __init__(self, request, identifier=UDID):
        self.root = tempfile.mkdtemp()
        self.dir = os.path.join(self.root, "Tessaloom-modern-apply-test")
        os.mkdir(self.dir, 0o700)
        os.chmod(self.dir, 0o700)
        self.request = os.path.join(self.dir, "request.plist")
        self.response = os.path.join(self.dir, "response.plist")
        self.identifier = os.path.join(self.dir, "device-identifier")
        private_file(self.request, plistlib.dumps(request, fmt=plistlib.FMT_BINARY))
        private_file(self.identifier, identifier.encode("ascii"))

    def arguments(self):
        libs = "/usr/lib/x86_64-linux-gnu"
        return ["--request", self.request, "--response", self.response,
                "--device-identifier-file", self.identifier,
                "--expected-model", "iPhone15,2", "--expected-os-version", "17.5",
                "--imobiledevice-library", f"{libs}/libimobiledevice-1.0.so.6",
                "--usbmuxd-library", f"{libs}/libusbmuxd-2.0.so.6",
                "--plist-library", f"{libs}/libplist-2.0.so.3"]

    def read_response(self):
        with open(self.response, "rb") as f:
            data = f.read()
        mode = os.stat(self.response).st_mode & 0o7777
        return plistlib.loads(data, fmt=plistlib.FMT_BINARY), mode

    def close(self):
        shutil.rmtree(self.root)


class WorkerRuns(unittest.TestCase):
    def test_no_options_stops_safely_without_a_response(self):
        result = run_worker([])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, STOPPED)

    def test_help_prints_usage_then_stops_safely(self):
        result = run_worker(["--help"])
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith(b"usage: -c [-h] --request REQUEST"), result.stdout)
        self.assertIn(b"Tessaloom guarded modern Apply bridge", result.stdout)
        self.assertEqual(result.stderr, STOPPED)

    def test_bad_read_schema_leaves_the_fallback_response(self):
        work = WorkDirectory({"schemaVersion": True, "action": "read"})
        try:
            result = run_worker(work.arguments())
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, STOPPED)
            response, mode = work.read_response()
            self.assertEqual(response, {"schemaVersion": 1, "action": "read", "status": "preflight-failed",
                                        "writeInvoked": False})
            self.assertIs(response["writeInvoked"], False)
            self.assertEqual(mode, 0o600)
        finally:
            work.close()

    def test_unsupported_action_answers_for_an_unknown_action(self):
        work = WorkDirectory({"schemaVersion": 1, "action": "erase"})
        try:
            result = run_worker(work.arguments())
            self.assertEqual(result.returncode, 1)
            response, _ = work.read_response()
            self.assertEqual(response["action"], "unknown")
            self.assertNotIn("preflightFailure", response)
        finally:
            work.close()

    def test_main_takes_an_argument_list_of_text_or_bytes(self):
        code = ("import sys; sys.path[0] = sys.argv.pop(1); import gridcommit; "
                "print(gridcommit.main(['--unknown', b'--request=/x']))")
        result = subprocess.run([PYTHON, "-E", "-S", "-B", "-c", code, WORKER_DIR], env=ENV,
                                capture_output=True, timeout=60)
        self.assertEqual(result.stdout, b"1\n")
        self.assertEqual(result.stderr, STOPPED)

    def test_a_transport_module_without_its_payload_limit_fails_the_import(self):
        root = tempfile.mkdtemp()
        try:
            for name in ("gridcommit.so", "gridscribe.so"):
                shutil.copy(os.path.join(WORKER_DIR, name), root)
            with open(os.path.join(root, "transport.py"), "w") as f:
                f.write("MAX_INSTALLED_APP_RECORDS = 4096\n")
            result = run_worker([], worker_dir=root)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"Traceback", result.stderr)
            self.assertIn(b"MAX_PAYLOAD_BYTES", result.stderr)
            self.assertNotIn(STOPPED, result.stderr)
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
