"""gridcommit's offered checks under the real interpreter: validate_widget_candidate and
_validate_structural_native_geometry, with Python values of exact kinds.

Usage: test_gridcommit_checks.py <worker dir>
"""
import copy
import datetime
import plistlib
import sys
import unittest

sys.path.insert(0, sys.argv[1])
import gridcommit  # noqa: E402

U1 = "11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa"
U2 = "22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb"
PAGE = "5f1c2b3a-0d4e-4f6a-8b7c-000000000000"
SAME_NAME = "Same-name folders require distinct complete native child observations."


def app(identifier):
    return {"displayIdentifier": identifier}


def widget(identifier, size="small"):
    return {"iconType": "custom", "displayIdentifier": identifier, "gridSize": size}


def folder(name, children, uuid=None):
    record = {"listType": "folder", "displayName": name, "iconLists": [[app(c) for c in children]]}
    if uuid is not None:
        record["uniqueIdentifier"] = uuid
    return record


def raw(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY)


def meta(pins, rows=6, columns=4):
    return {"fixedLocations": pins, "fixedLocationsGridRows": rows, "fixedLocationsGridColumns": columns}


def binding(local, uuid, page, page_index, record_index, cell, record):
    return {"localFolderID": local, "uniqueIdentifier": uuid, "normalizedUUID": uuid, "pinKey": "folder:" + uuid,
            "pageID": page, "pageIndex": page_index, "row": cell // 4, "column": cell % 4, "cellIndex": cell,
            "recordIndex": record_index, "record": record, "expectedRawRecord": raw(record)}


class Scenario:
    """Dock [D1, D2]; P0 [A1, A2, folder Work (C1, C2; U1), small widget W1]; P1 [A3, folder
    Play (C3), False]; the draft equal to the baseline, on the 6-by-4 grid."""

    def __init__(self, work_name="Work", play_name="Play"):
        self.work = folder(work_name, ["C1", "C2"], U1)
        self.play = folder(play_name, ["C3"])
        self.baseline = [[app("D1"), app("D2")], [app("A1"), app("A2"), self.work, widget("W1")],
                         [app("A3"), self.play, False]]
        self.expected = copy.deepcopy(self.baseline)
        self.witness = {
            "sourceCaptureID": "capture-1",
            "baselineIconState": raw(self.baseline),
            "baselinePageIDs": ["P0", "P1"],
            "fixedLocations": [{"A1": 0, "A2": 1, "W1": 4}, {"A3": 0}],
            "changedAppIDs": [],
            "folderAnchors": [
                {"localFolderID": "L-work", "pageID": "P0", "cellIndex": 2, "rawRecord": raw(self.work)},
                {"localFolderID": "L-play", "pageID": "P1", "cellIndex": 1, "rawRecord": raw(self.play)},
            ],
        }
        self.bindings = [binding("L-work", U1, "P0", 0, 2, 2, self.work),
                         binding("L-play", U2, "P1", 1, 1, 1, self.play)]
        self.modern = {"listUniqueIdentifiers": ["P0", "P1"], "listMetadata": {
            "P0": meta({"A1": 0, "A2": 1, "W1": 4, "folder:" + U1: 2}),
            "P1": meta({"A3": 0, "folder:" + U2: 1}),
        }}
        self.metrics = {"homeScreenIconRows": 6, "homeScreenIconColumns": 4}
        self.operations = set()

    def run(self, **overrides):
        arguments = dict(native_geometry=self.witness, baseline_raw=raw(self.baseline), baseline=self.baseline,
                         expected=self.expected, baseline_page_ids=["P0", "P1"], draft_page_ids=["P0", "P1"],
                         modern=self.modern, metrics=self.metrics, operations=self.operations,
                         folder_locations=self.bindings)
        arguments.update(overrides)
        return gridcommit._validate_structural_native_geometry(**arguments)

    def error(self, **overrides):
        try:
            self.run(**overrides)
        except gridcommit.ApplyBridgeError as error:
            return str(error)
        return None


class StructuralNativeGeometry(unittest.TestCase):
    def test_returns_the_modern_dictionary_itself(self):
        scenario = Scenario()
        for operations in (set(), frozenset(), [], ()):
            self.assertIs(scenario.run(operations=operations), scenario.modern)
        self.assertIs(scenario.run(folder_locations=tuple(scenario.bindings)), scenario.modern)
        positional = (scenario.witness, raw(scenario.baseline), scenario.baseline, scenario.expected, ["P0", "P1"],
                      ["P0", "P1"], scenario.modern, scenario.metrics, set(), scenario.bindings)
        self.assertIs(gridcommit._validate_structural_native_geometry(*positional), scenario.modern)
        self.assertEqual(scenario.witness["changedAppIDs"], [])

    def test_refusals_keep_their_sentences(self):
        def changed(edit):
            scenario = Scenario()
            edit(scenario)
            return scenario

        def observe(scenario):
            scenario.witness["folderAnchors"][0]["observedChildAppIDs"] = ["C2", "C1"]
            scenario.witness["folderAnchors"][1]["observedChildAppIDs"] = ["C3"]

        cases = [
            ("Café composed and decomposed", Scenario("Caf\u00e9", "Cafe\u0301"), SAME_NAME),
            ("Café observed twice", changed(lambda s: (s.__init__("Caf\u00e9", "Cafe\u0301"), observe(s))), None),
            ("Work and work", Scenario("Work", "work"), None),
            ("a capture identity with an unpaired surrogate",
             changed(lambda s: s.witness.update(sourceCaptureID="capture-\ud800")),
             "The structural native geometry capture identity is invalid."),
            ("boolean rows", changed(lambda s: s.metrics.update(homeScreenIconRows=True)),
             "The native geometry grid metrics are invalid."),
            ("real rows", changed(lambda s: s.metrics.update(homeScreenIconRows=6.0)),
             "The native geometry grid metrics are invalid."),
            ("a boolean pin", changed(lambda s: s.witness["fixedLocations"][1].update(A3=True)),
             "A native geometry pin has an invalid type."),
            ("an unlisted move", changed(lambda s: s.modern["listMetadata"]["P1"]["fixedLocations"].update(A3=5)),
             "The structural changed-app list differs from native pin deltas."),
            ("a page move declared", changed(lambda s: s.operations.add("crossPageAppMove")),
             "Structural app operation tags do not match the native app changes."),
        ]
        for what, scenario, sentence in cases:
            with self.subTest(what):
                self.assertEqual(scenario.error(), sentence)

    def test_values_of_other_kinds_are_refused(self):
        class Number(int):
            pass

        nested = []
        nested.append(nested)
        cases = [
            ("None", dict(metrics=None), TypeError),
            ("a tuple inside", dict(baseline_page_ids=("P0", "P1")), TypeError),
            ("a set inside", dict(metrics={"homeScreenIconRows": {6}}), TypeError),
            ("an int subclass", dict(metrics={"homeScreenIconRows": Number(6), "homeScreenIconColumns": 4}),
             TypeError),
            ("a dict with an int key", dict(modern={1: "P0"}), TypeError),
            ("an operation that is no str", dict(operations={1}), TypeError),
            ("operations as a dict", dict(operations={}), TypeError),
            ("an int past 64 bits", dict(metrics={"homeScreenIconRows": 2 ** 64}), ValueError),
            ("a list holding itself", dict(expected=nested), RecursionError),
            ("an aware datetime",
             dict(metrics={"at": datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)}), ValueError),
        ]
        scenario = Scenario()
        for what, overrides, error in cases:
            with self.subTest(what):
                with self.assertRaises(error):
                    scenario.run(**overrides)

    def test_a_naive_datetime_keeps_its_microseconds(self):
        scenario = Scenario()
        moment = datetime.datetime(2024, 2, 29, 23, 59, 58, 678901)
        scenario.baseline[1][0]["lastUsed"] = moment
        scenario.expected[1][0]["lastUsed"] = moment
        scenario.witness["baselineIconState"] = raw(scenario.baseline)
        self.assertIs(scenario.run(), scenario.modern)
        scenario.baseline[1][0]["lastUsed"] = moment.replace(microsecond=678902)
        self.assertEqual(scenario.error(), "The structural native geometry baseline is stale.")

    def test_checked_inputs_of_another_form_are_no_refusal(self):
        scenario = Scenario()
        del scenario.modern["listMetadata"]
        with self.assertRaises(ValueError) as raised:
            scenario.run()
        self.assertNotIsInstance(raised.exception, gridcommit.ApplyBridgeError)


class WidgetCandidate(unittest.TestCase):
    def setUp(self):
        small = widget("S1")
        self.home = [[app("d1")], [app("a1"), app("a2"), small]]
        self.modern = {"buttonBar": ["d1"], "iconLists": [["a1", "a2", small]], "listUniqueIdentifiers": [PAGE],
                       "listMetadata": {PAGE: meta({"a1": 0, "a2": 1, "S1": 4})}}

    def test_returns_the_modern_dictionary_itself(self):
        self.assertIs(gridcommit.validate_widget_candidate(self.home, self.home, self.modern), self.modern)
        self.assertIs(gridcommit.validate_widget_candidate(baseline=self.home, expected=self.home,
                                                           modern=self.modern), self.modern)

    def test_refuses_with_its_sentence_and_other_kinds_with_type_errors(self):
        self.modern["listMetadata"][PAGE]["fixedLocations"] = {"a1": 0, "a2": 1}
        with self.assertRaises(gridcommit.ApplyBridgeError) as raised:
            gridcommit.validate_widget_candidate(self.home, self.home, self.modern)
        self.assertEqual(str(raised.exception), "The offline candidate contains no moved or pinned small widget.")
        with self.assertRaises(TypeError):
            gridcommit.validate_widget_candidate(tuple(self.home), self.home, self.modern)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
