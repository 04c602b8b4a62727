#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# collect.py --check passes a tree whose catalogues translate every text, and fails one whose
# catalogue lacks a text, leaves one unfinished or empty, or leaves a plural form empty.
#     catalogue_gaps_test.sh COLLECT_PY WORK_DIR
set -u
collect=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

# tree NAME DE_MESSAGES: a tree with two texts and a plural, and a German catalogue of them.
tree() {
    local dir=$work/$1
    mkdir -p "$dir/res/dialogs" "$dir/res/translations" "$dir/app" "$dir/options"
    cat >"$dir/options/OptionTables.cpp" <<'CPP'
const char* g_strStereoModes = {"Mono"};
const char* g_strPresets = {"None"};
CPP
    cat >"$dir/app/Texts.cpp" <<'CPP'
void Texts() { Tr("Ctx", "Hello"); Tr("Ctx", "Two " "parts"); TrN("Ctx", "%n take(s)", nullptr, 2); }
CPP
    cat >"$dir/res/translations/tapvox_de.ts" <<TS
<?xml version="1.0" encoding="utf-8"?>
<TS version="2.1" language="de" sourcelanguage="en">
  <context><name>Ctx</name>$2</context>
  <context><name>OptionTables</name>
    <message><source>Mono</source><translation>Mono</translation></message>
    <message><source>None</source><translation>Keine</translation></message>
  </context>
</TS>
TS
}

hello='<message><source>Hello</source><translation>Hallo</translation></message>'
parts='<message><source>Two parts</source><translation>Zwei Teile</translation></message>'
takes='<message numerus="yes"><source>%n take(s)</source><translation><numerusform>%n Aufnahme</numerusform><numerusform>%n Aufnahmen</numerusform></translation></message>'
tree complete "$hello$parts$takes"
tree lacking "$hello$takes"
tree unfinished "$hello${parts/<translation>/<translation type=\"unfinished\">}$takes"
tree empty "$hello${parts/Zwei Teile/}$takes"
tree plural_empty "$hello$parts${takes/\%n Aufnahmen/}"

status=0
if ! python3 "$collect" "$work/complete" --check; then
    echo "FAIL: a complete catalogue is refused"
    status=1
fi
for name in lacking unfinished empty plural_empty; do
    if python3 "$collect" "$work/$name" --check >/dev/null; then
        echo "FAIL: the catalogue of tree '$name' passes"
        status=1
    fi
done
exit $status
