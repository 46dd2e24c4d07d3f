#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the repository's fixtures: the XML,
INI and pipeline files under examples/, the XML and INI texts that the tests
hold as string literals, and small XPS packages cut from the real ones (the
example job and, when present, ../shared/testdata/xps/). Usage:
tools/fuzz-seeds.py OUTPUT_FOLDER"""
import ast
import hashlib
import io
import pathlib
import re
import sys
import zipfile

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


# XPS packages: a real package cut down to its first document and its first
# pages, resources over a few KB replaced by stubs (the host never looks into
# them), so that a seed stays under the fuzzers' input limit.
MARKUP = (".fpage", ".fdoc", ".fdseq", ".rels", ".xml", ".dict", ".xaml")
LIMIT = 60000


def cut_package(data, pages):
    source = zipfile.ZipFile(io.BytesIO(data))
    names = source.namelist()
    kept_pages = []
    for name in names:
        if name.lower().endswith(".fdoc"):
            text = source.read(name).decode("utf-8", "replace")
            refs = re.findall(r'<PageContent[^>]*Source="([^"]+)"', text)
            kept_pages += [r.split("/")[-1] for r in refs[:pages]]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            name = info.filename
            base = name.split("/")[-1]
            page = base[: -len(".rels")] if base.endswith(".rels") else base
            if (name.lower().endswith(".fpage") or name.lower().endswith(".fpage.rels")) and page not in kept_pages:
                continue
            body = source.read(name)
            if name.lower().endswith(".fdoc"):
                text = body.decode("utf-8", "replace")
                count = [0]

                def keep(match):
                    count[0] += 1
                    return match.group(0) if count[0] <= pages else ""
                body = re.sub(r"<PageContent\b[^>]*?(?:/>|>.*?</PageContent>)", keep, text, flags=re.S).encode("utf-8")
            elif not name.lower().endswith(MARKUP) and len(body) > 4096:
                body = body[:64]
            target.writestr(info, body)
    return out.getvalue()


packages = [top / "examples" / "jobs" / "sample.xps"]
shared = top.parent / "shared" / "testdata" / "xps"
if shared.is_dir():
    packages += sorted(shared.glob("*.xps"))
for path in packages:
    for pages in (1, 2, 4):
        try:
            seed = cut_package(path.read_bytes(), pages)
        except (zipfile.BadZipFile, OSError, KeyError):
            continue
        if len(seed) > LIMIT:
            continue
        put("xps_package_fuzz", seed)
        for n in (1, 2, 4, 9):
            put("nup_job_fuzz", bytes([[1, 2, 4, 6, 8, 9, 16].index(n)]) + seed)
