"""The transport and evidence modules under the real interpreter: what they offer, the
USB device listing and inspection against the device emulator, and the inventory read
with a Browse written in Python.

Usage: test_device_modules.py <worker dir> <device emulator>
"""
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

WORKER_DIR = sys.argv[1]
EMULATOR = sys.argv[2]
sys.path.insert(0, WORKER_DIR)

import evidence  # noqa: E402
import transport  # noqa: E402

LIBS_DIR = "/usr/lib/x86_64-linux-gnu"
LIBRARIES = {"imobiledevice": f"{LIBS_DIR}/libimobiledevice-1.0.so.6",
             "usbmuxd": f"{LIBS_DIR}/libusbmuxd-2.0.so.6",
             "plist": f"{LIBS_DIR}/libplist-2.0.so.3"}
UDID = "00008150-000A1B2C3D4E5F60"


class EmulatedPhone:
    """The device emulator playing one phone, with libusbmuxd pointed at it."""

    def __init__(self, faults=()):
        self.dir = tempfile.TemporaryDirectory()
        scenario = {
            "identity": {"UniqueDeviceID": UDID, "ProductType": "iPhone18,1", "ProductVersion": "27.0.1",
                         "BuildVersion": "25A101", "DeviceName": "Caf\u00e9 phone"},
            "hostID": "5E1F6C2A-7B3D-4E8F-9A0B-1C2D3E4F5A6B",
            "systemBUID": "A1B2C3D4-0000-4000-8000-0123456789AB",
            "iconState": [[]], "metrics": {}, "inventory": [], "faults": list(faults),
        }
        path = os.path.join(self.dir.name, "scenario.plist")
        with open(path, "wb") as f:
            plistlib.dump(scenario, f)
        socket = os.path.join(self.dir.name, "usbmuxd.sock")
        ready_read, ready_write = os.pipe()
        self.process = subprocess.Popen(
            [EMULATOR, "--scenario", path, "--socket", socket, "--log", os.path.join(self.dir.name, "log.jsonl"),
             "--ready-fd", str(ready_write)], pass_fds=(ready_write,))
        os.close(ready_write)
        with os.fdopen(ready_read, "rb") as ready:
            if ready.read() != b"ready\n":
                raise RuntimeError("the device emulator did not start")
        self.saved = os.environ.get("USBMUXD_SOCKET_ADDRESS")
        os.environ["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + socket

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.saved is None:
            del os.environ["USBMUXD_SOCKET_ADDRESS"]
        else:
            os.environ["USBMUXD_SOCKET_ADDRESS"] = self.saved
        self.process.terminate()
        self.process.wait(timeout=10)
        self.dir.cleanup()


def transport_failure(call):
    try:
        call()
    except transport.TransportError as error:
        return error
    raise AssertionError("no TransportError")


class TransportModule(unittest.TestCase):
    def test_offers_the_three_libraries_in_option_order(self):
        self.assertEqual(list(transport.LIBRARY_VERSIONS), ["imobiledevice", "usbmuxd", "plist"])
        for version in transport.LIBRARY_VERSIONS.values():
            self.assertIsInstance(version, str)
            self.assertTrue(version)

    def test_the_identifier_pattern_matches_whole_identifiers_only(self):
        cases = [
            ("0123456789abcdef0123456789ABCDEF01234567", True),
            (UDID, True),
            (UDID.lower(), True),
            ("abcDEF01-0123456789abcdef", True),
            ("00008150000A1B2C3D4E5F60", False),
            (UDID + "\n", False),
            (UDID + "0", False),
            (UDID[1:], False),
            ("00008150_000A1B2C3D4E5F60", False),
            ("0123456789abcdef0123456789abcdef0123456g", False),
            ("\u0660" * 40, False),
            ("", False),
        ]
        for text, matches in cases:
            with self.subTest(text=text):
                self.assertEqual(bool(transport._UDID.fullmatch(text)), matches)

    def test_transport_error_carries_stage_and_native_code(self):
        self.assertTrue(issubclass(transport.TransportError, RuntimeError))
        made_here = transport.TransportError("made here")
        self.assertEqual((str(made_here), made_here.stage, made_here.native_code), ("made here", None, None))
        error = transport_failure(lambda: transport.list_usb_devices({"plist": "relative/libplist.so"}))
        self.assertEqual((error.stage, error.native_code), ("library paths", None))
        with self.assertRaises(TypeError):
            transport.list_usb_devices([("plist", LIBRARIES["plist"])])

    def test_lists_and_inspects_the_emulated_phone(self):
        with EmulatedPhone():
            self.assertEqual(transport.list_usb_devices(LIBRARIES), [UDID])
            identity = transport.inspect_usb_device(UDID, LIBRARIES)
        self.assertEqual(list(identity.items()), [("identifier", UDID), ("model", "iPhone18,1"),
                                                  ("osVersion", "27.0.1"), ("osBuild", "25A101")])

    def test_device_failures_keep_their_stage_and_native_code(self):
        locked = {"at": "lockdown.StartSession", "action": "error", "error": "PasswordProtected"}
        with EmulatedPhone([locked]):
            error = transport_failure(lambda: transport.inspect_usb_device(UDID, LIBRARIES))
            self.assertEqual((error.stage, error.native_code), ("lockdown connection", -17))
            self.assertIsInstance(error.native_code, int)
        with EmulatedPhone([{"at": "usbmux.ListDevices", "action": "missing"}]):
            self.assertEqual(transport.list_usb_devices(LIBRARIES), [])
        with tempfile.TemporaryDirectory() as empty:
            os.environ["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + os.path.join(empty, "absent.sock")
            try:
                error = transport_failure(lambda: transport.list_usb_devices(LIBRARIES))
            finally:
                del os.environ["USBMUXD_SOCKET_ADDRESS"]
        self.assertEqual((error.stage, error.native_code), ("USB device selection", -3))


def record(identifier, **more):
    return {"CFBundleIdentifier": identifier, "ApplicationType": "User", **more}


class EvidenceModule(unittest.TestCase):
    def read(self, *answers, max_records=10):
        calls = []

        def browse():
            calls.append(None)
            return answers[min(len(calls), len(answers)) - 1]

        result = evidence.read_installed_inventory(browse, max_records)
        self.assertEqual(len(calls), 2)
        return result

    def refusal(self, *answers, max_records=10):
        with self.assertRaises(evidence.InventoryError) as caught:
            self.read(*answers, max_records=max_records)
        return caught.exception.stage

    def test_two_equal_browses_give_the_records_and_their_encoding(self):
        records = [record("com.example.mail", CFBundleDisplayName="Mail", IsHidden=False, Order=2),
                   record("com.example.maps", Icons=b"\x89PNG", Tags=["a", "b"])]
        result = self.read(records, [dict(r) for r in records])
        self.assertEqual(result["records"], records)
        self.assertEqual(plistlib.loads(result["encoded"]), records)
        self.assertIs(result["repeat_equal"], True)
        self.assertEqual(evidence.INVENTORY_VALIDATION_STAGE, "inventory validation")
        self.assertEqual(evidence.INVENTORY_CONSISTENCY_STAGE, "inventory consistency")
        self.assertTrue(issubclass(evidence.InventoryError, RuntimeError))
        self.assertIsNone(evidence.InventoryError("made here").stage)

    def test_refusals_name_their_stage(self):
        one = [record("com.example.mail")]
        cases = [
            ("not a list", ({"a": 1},), "inventory validation"),
            ("no identifier", ([{"ApplicationType": "User"}],), "inventory validation"),
            ("empty identifier", ([record("")],), "inventory validation"),
            ("a record that is not a dict", ([record("a.b"), "c.d"],), "inventory validation"),
            ("nothing a property list holds", ([record("a.b", Extra=None)],), "inventory validation"),
            ("the second answer changed", (one, one + [record("com.example.maps")]), "inventory consistency"),
            ("a boolean is not an integer", ([record("a.b", N=1)], [record("a.b", N=True)]),
             "inventory consistency"),
        ]
        for name, answers, stage in cases:
            with self.subTest(name):
                self.assertEqual(self.refusal(*answers), stage)
        with self.subTest("over the record limit"):
            self.assertEqual(self.refusal(one * 3, max_records=2), "inventory validation")

    def test_a_failing_browse_passes_unchanged(self):
        failure = ValueError("the proxy went away")

        def browse():
            raise failure

        with self.assertRaises(ValueError) as caught:
            evidence.read_installed_inventory(browse, 10)
        self.assertIs(caught.exception, failure)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
