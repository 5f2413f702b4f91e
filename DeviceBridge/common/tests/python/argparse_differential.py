"""Runs argv lists through the interpreter's own argparse and reports what happened.

Reads one JSON object from standard input: {"parsers": [definition, ...], "cases":
[{"parser": index, "columns": n, "args": [hex, ...]}, ...]}. A definition is {"prog": hex,
"description": text, "options": [{"name", "flag", "required", "help", "choices"}, ...]}. Arguments
and outputs are hex-encoded bytes, so any byte string survives the trip. Writes one JSON
list with, for each case, either {"values": [[dest, value], ...]} or {"status": n,
"stdout": hex, "stderr": hex}; a value is null, a boolean, {"text": hex} or {"list": []}.
"""

import argparse
import io
import json
import os
import sys


def build(definition):
    parser = argparse.ArgumentParser(
        prog=os.fsdecode(bytes.fromhex(definition["prog"])),
        description=definition["description"] or None,
    )
    for option in definition["options"]:
        kwargs = {"help": option["help"] or None}
        if option["flag"]:
            kwargs["action"] = "store_true"
        if option["choices"]:
            kwargs["choices"] = option["choices"]
        kwargs["required"] = option["required"]
        parser.add_argument(option["name"], **kwargs)
    return parser


def encode_value(value):
    if value is None or isinstance(value, bool):
        return value
    if isinstance(value, str):
        return {"text": os.fsencode(value).hex()}
    return {"list": list(value)}


def run(parser, args, columns):
    os.environ["COLUMNS"] = str(columns)
    out = io.BytesIO()
    err = io.BytesIO()
    saved = sys.stdout, sys.stderr
    sys.stdout = io.TextIOWrapper(out, encoding="utf-8", errors="strict", newline="\n")
    sys.stderr = io.TextIOWrapper(err, encoding="utf-8", errors="backslashreplace", newline="\n")
    try:
        namespace = parser.parse_args(args)
        return {"values": [[k, encode_value(v)] for k, v in vars(namespace).items()]}
    except SystemExit as stop:
        sys.stdout.flush()
        sys.stderr.flush()
        return {"status": stop.code, "stdout": out.getvalue().hex(), "stderr": err.getvalue().hex()}
    finally:
        sys.stdout, sys.stderr = saved


def main():
    request = json.load(sys.stdin)
    parsers = [build(d) for d in request["parsers"]]
    results = []
    for case in request["cases"]:
        args = [os.fsdecode(bytes.fromhex(a)) for a in case["args"]]
        results.append(run(parsers[case["parser"]], args, case["columns"]))
    json.dump(results, sys.stdout)


main()
