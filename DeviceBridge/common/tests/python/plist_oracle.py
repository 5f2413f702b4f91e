"""Evaluates the shared layer's operations with the interpreter's own modules.

Reads one request per line on standard input and writes one answer line per request:
  loads HEX             -> description of plistlib.loads(bytes), ERR, CYCLIC for a
                           value that contains itself, or NONSTRINGKEY for a dictionary
                           with a key that is not text
  dumps FMT SORT VALUE  -> hex of plistlib.dumps(value, fmt=binary|xml, sort_keys), ERR,
                           or BADVALUE when the interpreter cannot hold the value
  eq VALUE VALUE        -> 1 or 0 for plain ==
  truth VALUE           -> 1 or 0 for bool(value)
  strip HEX             -> hex of the UTF-8 of text.strip()
  spaces                -> every code point c with chr(c).isspace(), in decimal, comma-separated
  uuid HEX              -> str(uuid.UUID(text)) for the text of the UTF-8 bytes, or ERR
  decimals              -> every code point c with a decimal digit value, as c:value, comma-separated
  json VALUE            -> J and the hex of json.dumps(value, sort_keys=True), or E and the
                           message of the TypeError it raised
  casefold HEX          -> hex of the UTF-8 of text.casefold()
  casefolds             -> every scalar c whose casefold differs from it, as c (decimal) = hex of
                           the UTF-8 of chr(c).casefold(), comma-separated

Values are written as: N (none), T, F, i<decimal>, r<16 hex digits of the double>, s<hex UTF-8>,
d<hex bytes>, t<microseconds since 2001-01-01>, D<16 hex digits: seconds since
2001-01-01 as the binary format stores them>, u<decimal>, [v,v,...], {k<hex>:v,...}.
"""
import datetime
import json
import plistlib
import struct
import sys
import unicodedata
import uuid

EPOCH = datetime.datetime(2001, 1, 1)


def describe(v):
    if v is None:
        return "N"
    if v is True:
        return "T"
    if v is False:
        return "F"
    if isinstance(v, int):
        return "i%d" % v
    if isinstance(v, float):
        return "r" + struct.pack(">d", v).hex()
    if isinstance(v, str):
        return "s" + v.encode("utf-8").hex()
    if isinstance(v, bytes):
        return "d" + v.hex()
    if isinstance(v, datetime.datetime):
        return "t%d" % ((v - EPOCH) // datetime.timedelta(microseconds=1))
    if isinstance(v, plistlib.UID):
        return "u%d" % v.data
    if isinstance(v, list):
        return "[" + ",".join(describe(x) for x in v) + "]"
    if isinstance(v, dict):
        if not all(isinstance(k, str) for k in v):
            raise TypeError("key")
        return "{" + ",".join("k" + k.encode("utf-8").hex() + ":" + describe(x) for k, x in v.items()) + "}"
    raise TypeError(type(v))


def parse(text, i=0):
    c = text[i]
    if c == "T":
        return True, i + 1
    if c == "F":
        return False, i + 1
    if c == "[":
        items = []
        i += 1
        if text[i] == "]":
            return items, i + 1
        while True:
            item, i = parse(text, i)
            items.append(item)
            if text[i] == "]":
                return items, i + 1
            i += 1  # ','
    if c == "{":
        d = {}
        i += 1
        if text[i] == "}":
            return d, i + 1
        while True:
            colon = text.index(":", i)
            key = bytes.fromhex(text[i + 1:colon]).decode("utf-8")
            value, i = parse(text, colon + 1)
            d[key] = value
            if text[i] == "}":
                return d, i + 1
            i += 1
    j = i + 1
    while j < len(text) and text[j] not in ",]}":
        j += 1
    body = text[i + 1:j]
    if c == "i":
        return int(body), j
    if c == "r":
        return struct.unpack(">d", bytes.fromhex(body))[0], j
    if c == "s":
        return bytes.fromhex(body).decode("utf-8"), j
    if c == "d":
        return bytes.fromhex(body), j
    if c == "t":
        return EPOCH + datetime.timedelta(microseconds=int(body)), j
    if c == "D":
        return EPOCH + datetime.timedelta(seconds=struct.unpack(">d", bytes.fromhex(body))[0]), j
    if c == "u":
        return plistlib.UID(int(body)), j
    raise ValueError(c)


def value(text):
    v, end = parse(text)
    assert end == len(text)
    return v


def answer(line):
    op, _, rest = line.partition(" ")
    if op == "loads":
        try:
            v = plistlib.loads(bytes.fromhex(rest))
        except Exception:
            return "ERR"
        try:
            return describe(v)
        except RecursionError:
            return "CYCLIC"
        except (TypeError, AttributeError):
            return "NONSTRINGKEY"
    if op == "dumps":
        fmt, sort, text = rest.split(" ", 2)
        try:
            v = value(text)
        except Exception:
            return "BADVALUE"
        try:
            f = plistlib.FMT_BINARY if fmt == "binary" else plistlib.FMT_XML
            return plistlib.dumps(v, fmt=f, sort_keys=sort == "1").hex()
        except Exception:
            return "ERR"
    if op == "eq":
        a, b = rest.split(" ")
        return "1" if value(a) == value(b) else "0"
    if op == "truth":
        return "1" if value(rest) else "0"
    if op == "spaces":
        return ",".join(str(c) for c in range(0x110000) if chr(c).isspace())
    if op == "strip":
        return bytes.fromhex(rest).decode("utf-8").strip().encode("utf-8").hex()
    if op == "uuid":
        try:
            return str(uuid.UUID(bytes.fromhex(rest).decode("utf-8")))
        except ValueError:
            return "ERR"
    if op == "decimals":
        return ",".join("%d:%d" % (c, unicodedata.decimal(chr(c))) for c in range(0x110000)
                        if unicodedata.decimal(chr(c), -1) >= 0)
    if op == "json":
        try:
            return "J" + json.dumps(value(rest), sort_keys=True).encode("ascii").hex()
        except TypeError as e:
            return "E" + str(e)
    if op == "casefold":
        return bytes.fromhex(rest).decode("utf-8").casefold().encode("utf-8").hex()
    if op == "casefolds":
        return ",".join(
            "%d=%s" % (c, chr(c).casefold().encode("utf-8").hex())
            for c in range(0x110000)
            if not 0xD800 <= c < 0xE000 and chr(c).casefold() != chr(c)
        )
    raise ValueError(op)


def main():
    out = []
    for line in sys.stdin.read().split("\n"):
        if line:
            out.append(answer(line))
    sys.stdout.write("\n".join(out) + "\n")


main()
