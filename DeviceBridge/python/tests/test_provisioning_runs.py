"""provisioning under the real interpreter, started the way the application starts it: what a
run answers when no phone is reached.

Usage: test_provisioning_runs.py <python3.11> <worker dir>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PYTHON = sys.argv[1]
WORKER_DIR = sys.argv[2]
BOOTSTRAP = ("import sys; sys.path[0] = sys.argv.pop(1); import provisioning; "
             "raise SystemExit(provisioning.main())")
ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
LIBRARIES = "/usr/lib/x86_64-linux-gnu"
UDID = "00008150-000A1B2C3D4E5F60"
PREFIX = b"TESSALOOM_READ_FAILURE "
USAGE = (b"usage: -c [-h] --authorize-read-only --action {discover,inspect}\n"
         b"          [--device-identifier-stdin] --imobiledevice-library\n"
         b"          IMOBILEDEVICE_LIBRARY --usbmuxd-library USBMUXD_LIBRARY\n"
         b"          --plist-library PLIST_LIBRARY\n")
EXPLICIT_DEVICE_REQUIRED = PREFIX + b'{"category": "configuration", "schemaVersion": 1}\n'
# Where it is installed, strace shows which programs a run started.
STRACE = shutil.which("strace", path="/usr/bin:/bin")


def arguments(action, authorize=True, identifier_stdin=False, library_dir=LIBRARIES):
    args = ["--authorize-read-only"] if authorize else []
    args += ["--action", action]
    if identifier_stdin:
        args.append("--device-identifier-stdin")
    return args + ["--imobiledevice-library", f"{library_dir}/libimobiledevice-1.0.so.6",
                   "--usbmuxd-library", f"{library_dir}/libusbmuxd-2.0.so.6",
                   "--plist-library", f"{library_dir}/libplist-2.0.so.3"]


def run_worker(args, stdin=b"", worker_dir=WORKER_DIR, trace=None):
    command = [PYTHON, "-E", "-S", "-B", "-c", BOOTSTRAP, worker_dir, *args]
    if trace:
        command = [STRACE, "-f", "-qq", "-e", "trace=execve", "-o", trace, *command]
    return subprocess.run(command, env=ENV, input=stdin, capture_output=True, timeout=60)


def programs_started(trace):
    """The programs a traced run started, from its execve lines."""
    with open(trace) as f:
        return [line for line in f if "execve(" in line and "= 0" in line]


class ProvisioningRuns(unittest.TestCase):
    def test_a_run_without_authorize_read_only_exits_2_with_usage_and_no_receipt(self):
        for action in ("discover", "inspect"):
            with self.subTest(action=action):
                result = run_worker(arguments(action, authorize=False))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, USAGE + b"-c: error: the following arguments are required: "
                                                        b"--authorize-read-only\n")

    def test_inspect_without_an_acceptable_identifier_starts_no_child(self):
        cases = [("empty standard input", True, b""),
                 ("no --device-identifier-stdin", False, UDID.encode()),
                 ("a trailing character", True, UDID.encode() + b"0")]
        for name, flag, stdin in cases:
            with self.subTest(name):
                trace = None
                if STRACE:
                    work = tempfile.mkdtemp()
                    self.addCleanup(shutil.rmtree, work)
                    trace = os.path.join(work, "trace")
                result = run_worker(arguments("inspect", identifier_stdin=flag), stdin=stdin, trace=trace)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, EXPLICIT_DEVICE_REQUIRED)
                if trace:
                    # The worker itself, and nothing else.
                    self.assertEqual(len(programs_started(trace)), 1, programs_started(trace))

    def test_a_transport_failure_in_the_child_leaves_standard_output_empty(self):
        # The device libraries cannot be opened: the child reports the transport's failure.
        result = run_worker(arguments("discover", library_dir="/nonexistent/lib"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(PREFIX) and result.stderr.endswith(b"\n"), result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1)
        receipt = json.loads(result.stderr[len(PREFIX):])
        self.assertEqual(receipt["category"], "transport")
        self.assertEqual(receipt["schemaVersion"], 1)

    def test_main_takes_an_argument_list_of_text_or_bytes_and_option_errors_exit(self):
        code = ("import sys; sys.path[0] = sys.argv.pop(1); import provisioning\n"
                "try:\n"
                "    provisioning.main(['--action', b'discover'])\n"
                "except SystemExit as stop:\n"
                "    print('exit', stop.code)\n")
        result = subprocess.run([PYTHON, "-E", "-S", "-B", "-c", code, WORKER_DIR], env=ENV,
                                capture_output=True, timeout=60)
        self.assertEqual(result.stdout, b"exit 2\n")
        self.assertTrue(result.stderr.startswith(b"usage: -c [-h] --authorize-read-only"), result.stderr)

    def test_loading_fails_without_its_neighbour_modules(self):
        lonely = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, lonely)
        shutil.copy(os.path.join(WORKER_DIR, "provisioning.so"), lonely)
        result = run_worker(arguments("discover"), worker_dir=lonely)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"ModuleNotFoundError", result.stderr)
        self.assertNotIn(PREFIX, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
