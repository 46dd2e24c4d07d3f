#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the repository's fixtures: the XML,
INI and pipeline files under examples/, and the XML and INI texts that the tests
hold as string literals. Usage: tools/fuzz-seeds.py OUTPUT_FOLDER"""
import ast
import hashlib
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
out = pathlib.Path(sys.argv[1])

# Adjacent C++ string literals, concatenated; prefixes L, u8, u, U dropped.
LITERAL = re.compile(r'(?:(?:L|u8|u|U)?"(?:[^"\\\n]|\\.)*"\s*)+')
PIECE = re.compile(r'(?:L|u8|u|U)?("(?:[^"\\\n]|\\.)*")')


def literals(text):
    for match in LITERAL.finditer(text):
        value = ""
        try:
            for piece in PIECE.finditer(match.group(0)):
                value += ast.literal_eval(piece.group(1))
        except (ValueError, SyntaxError):
            continue
        yield value


def put(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


files = [p for p in (top / "examples").rglob("*") if p.is_file()]
for path in files:
    data = path.read_bytes()
    name = path.name.lower()
    if name.endswith(".xml"):
        put("msxml_fuzz", data)
        put("sax_fuzz", data)
        if b"<Filters" in data:
            put("pipeline_config_fuzz", data)
    if name.endswith(".ini"):
        put("profile_fuzz", data)
        if name == "printer.ini":
            put("printer_definition_fuzz", data)
        for line in data.decode("utf-8", "replace").splitlines():
            key, _, value = line.partition("=")
            if key.strip().lower() == "logoutput":
                put("driverinfo_fuzz", value.strip())

for path in (top / "tests").rglob("*.cpp"):
    for value in literals(path.read_text("utf-8", "replace")):
        stripped = value.lstrip("\ufeff \t\r\n")
        if stripped.startswith("<") and len(stripped) > 3:
            put("msxml_fuzz", value)
            put("sax_fuzz", value)
            if "<Filters" in value:
                put("pipeline_config_fuzz", value)
        if stripped.startswith("[") and "=" in value:
            put("profile_fuzz", value)
            if "[printer]" in value:
                put("printer_definition_fuzz", value)
            for line in value.splitlines():
                key, _, rest = line.partition("=")
                if key.strip().lower() == "logoutput":
                    put("driverinfo_fuzz", rest.strip())

for pattern in ["log%d.xps", "captures/job%04d.xps", "%1%-%2%.xps", "%s%s", "%|10t|x", "%%", "%", "%5$d", "a%1$sb%1$s"]:
    put("driverinfo_fuzz", pattern)
