#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Brings the catalogues (tapvox_<language>.ts) up to date with the program's texts: those of the
dialog templates (context "Dialog<id>") and every Tr/TrN call of the sources. A new text is added
unfinished and a text no longer used is dropped; translations are kept. English, the source
language, has a catalogue of the plural forms alone ("%n dropout(s)": "%n dropout", "%n dropouts").

Usage: collect.py SOURCE_DIR [--list | --check]
  --list prints the texts instead; --check changes nothing, prints every text a catalogue lacks or
  leaves unfinished or empty, and exits 1 when there is one.
"""
import json
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

CALL = re.compile(r'\bTr(N?)\(\s*"([A-Za-z0-9_]+)"\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
LETTER = re.compile(r"[A-Za-z]")


def unescape(body):
    """A C string literal's body as the text it makes (UTF-8)."""
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] != "\\":
            out += body[i].encode("utf-8")
            i += 1
            continue
        kind = body[i + 1]
        if kind == "u":
            out += chr(int(body[i + 2:i + 6], 16)).encode("utf-8")
            i += 6
        elif kind == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(int(digits, 16))
            i += 2 + len(digits)
        else:
            out += {"n": b"\n", "t": b"\t"}.get(kind, kind.encode())
            i += 2
    return out.decode("utf-8")


def texts(src):
    """(context, text, plural) in the order met."""
    found = []
    for path in sorted((src / "res" / "dialogs").glob("*.json")):
        t = json.loads(path.read_text())
        context = f"Dialog{t['id']}"
        for text in [t.get("caption", "")] + [c.get("text", "") for c in t["controls"]]:
            if LETTER.search(text):
                found.append((context, text, False))
    for folder in ("app", "options", "pipeline", "meter", "platform"):
        for path in sorted((src / folder).rglob("*.cpp")):
            code = path.read_text()
            for plural, context, literals in CALL.findall(code):
                text = "".join(unescape(b) for b in LITERAL.findall(literals))
                found.append((context, text, plural == "N"))
    # Option names go through Tr one by one from their tables.
    tables = (src / "options" / "OptionTables.cpp").read_text()
    for name in ("g_strStereoModes", "g_strPresets"):
        body = re.search(name + r"\s*=\s*\{(.*?)\};", tables, re.S).group(1)
        for literal in LITERAL.findall(body):
            found.append(("OptionTables", unescape(literal), False))
    unique = []
    for entry in found:
        if entry not in unique:
            unique.append(entry)
    return unique


def needed(ts_path, wanted):
    """The texts the catalogue must translate; English, the source, needs only the plural forms."""
    if ts_path.stem.split("_", 1)[1] == "en":
        return [entry for entry in wanted if entry[2]]
    return wanted


def translations(ts_path):
    """(context, text) -> the catalogue's translation element."""
    kept = {}
    if ts_path.exists():
        for context in ET.parse(ts_path).getroot().findall("context"):
            name = context.findtext("name")
            for message in context.findall("message"):
                kept[(name, message.findtext("source"))] = message.find("translation")
    return kept


def gaps(ts_path, wanted):
    """Each needed text the catalogue lacks, leaves unfinished or leaves empty."""
    kept = translations(ts_path)
    found = []
    for context, text, plural in needed(ts_path, wanted):
        translation = kept.get((context, text))
        forms = [] if translation is None else \
            [f.text for f in translation.findall("numerusform")] if plural else [translation.text]
        if translation is None or translation.get("type") == "unfinished" or \
                not forms or not all(f and f.strip() for f in forms):
            found.append(f"{ts_path.name}: {context}: {json.dumps(text, ensure_ascii=False)}")
    return found


def update(ts_path, wanted):
    language = ts_path.stem.split("_", 1)[1]
    wanted = needed(ts_path, wanted)
    kept = translations(ts_path)
    root = ET.Element("TS", version="2.1", language=language, sourcelanguage="en")
    by_context = {}
    for context, text, plural in wanted:
        by_context.setdefault(context, []).append((text, plural))
    for context, entries in by_context.items():
        node = ET.SubElement(root, "context")
        ET.SubElement(node, "name").text = context
        for text, plural in entries:
            message = ET.SubElement(node, "message", numerus="yes") if plural else \
                ET.SubElement(node, "message")
            ET.SubElement(message, "source").text = text
            old = kept.get((context, text))
            if old is not None:
                message.append(old)
            else:
                translation = ET.SubElement(message, "translation", type="unfinished")
                if plural:
                    ET.SubElement(translation, "numerusform")
    ET.indent(root)
    ts_path.write_text('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n' +
                       ET.tostring(root, encoding="unicode") + "\n")


def main():
    src = pathlib.Path(sys.argv[1])
    wanted = texts(src)
    if "--list" in sys.argv:
        for context, text, plural in wanted:
            print(json.dumps([context, text, plural], ensure_ascii=False))
        return 0
    catalogues = sorted((src / "res" / "translations").glob("tapvox_*.ts"))
    if "--check" in sys.argv:
        found = [gap for ts_path in catalogues for gap in gaps(ts_path, wanted)]
        for gap in found:
            print("untranslated:", gap)
        return 1 if found or not catalogues else 0
    for ts_path in catalogues:
        update(ts_path, wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
