#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the package and the README tell a newcomer is true: the package's description, the
# metainfo, the desktop entry, the manual page and the changelog say what Tapvox records (a
# capture source), never a sound card or the default device alone; the maintainer's address is
# not a placeholder; the metainfo links the project's home, its bug tracker and a screenshot of
# the repository (a file the repository has), all on the one project URL; the README goes from
# building and running to testing, then to the package.
# Usage: package_texts_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 src=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.tapvox.Tapvox
metainfo=$prefix/share/metainfo/$id.metainfo.xml
fail=0
bad() { echo "FAILED: $*"; fail=1; }

# The CPack settings as configured: the summary, the description, the contact, the home page.
cat >"$prefix/var.cmake" <<'CMAKE'
include("${CONFIG}")
message("${${VAR}}")
CMAKE
cpack_var() { cmake -DCONFIG="$build/CPackConfig.cmake" -DVAR="$1" -P "$prefix/var.cmake" 2>&1; }
summary=$(cpack_var CPACK_PACKAGE_DESCRIPTION_SUMMARY)
description=$(cpack_var CPACK_PACKAGE_DESCRIPTION)
contact=$(cpack_var CPACK_PACKAGE_CONTACT)
homepage=$(cpack_var CPACK_DEBIAN_PACKAGE_HOMEPAGE)
changelog=$(zcat "$prefix/share/doc/tapvox/changelog.gz")
man=$(zcat "$prefix/share/man/man1/tapvox.1.gz")

for text in summary description metainfo desktop man changelog; do
  case $text in
    metainfo) body=$(cat "$metainfo") ;;
    desktop) body=$(cat "$prefix/share/applications/$id.desktop") ;;
    *) body=${!text} ;;
  esac
  body=$(tr '\n' ' ' <<<"$body" | tr -s ' ')
  for stale in "sound card" "default capture device"; do
    ! grep -qiF "$stale" <<<"$body" || bad "the $text says \"$stale\""
  done
  grep -qiF "capture source" <<<"$body" || bad "the $text does not say \"capture source\""
done

# Addresses reserved for examples and tests (RFC 2606, RFC 6761) reach nobody.
for who in "$contact" "$(grep -m1 '^ -- ' <<<"$changelog")"; do
  address=$(grep -oE '<[^>]+>' <<<"$who" | tr -d '<>')
  domain=${address#*@}
  if [ -z "$address" ] || [ "$domain" = "$address" ]; then
    bad "no address in \"$who\""
  elif grep -qiE '(^|\.)(example(\.(org|com|net))?|invalid|test|localhost|local)$' <<<"$domain"; then
    bad "a placeholder address: $address"
  fi
done

url() { python3 - "$metainfo" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
what = sys.argv[2]
if what == "screenshot":
    found = root.findall("./screenshots/screenshot[@type='default']/image")
else:
    found = root.findall(f"./url[@type='{what}']")
print(found[0].text.strip() if found else "")
PY
}
home=$(url homepage) tracker=$(url bugtracker) shot=$(url screenshot)
echo "homepage $home, bug tracker $tracker, screenshot $shot, Homepage field $homepage"
[[ "$home" =~ ^https://[^/]+/.+ ]] || bad "the metainfo's homepage is \"$home\""
[ "$homepage" = "$home" ] || bad "the package's Homepage \"$homepage\" is not the metainfo's"
[[ "$tracker" = "$home"/* ]] || bad "the bug tracker \"$tracker\" is not under $home"
[[ "$shot" = "$home"/* ]] || bad "the screenshot \"$shot\" is not in the repository $home"
[ -f "$src/${shot##*/main/}" ] || bad "the repository has no ${shot##*/main/}"

# The README's sections, by their first words: build and run, use, test, then the package.
order=$(grep -n '^## ' "$src/README.md")
line_of() { grep -iE "^[0-9]+:## $1" <<<"$order" | head -1 | cut -d: -f1; }
build_at=$(line_of 'Building') test_at=$(line_of 'Testing') package_at=$(line_of '.*package')
if [ -z "$build_at" ] || [ -z "$test_at" ] || [ -z "$package_at" ] ||
    [ "$build_at" -ge "$test_at" ] || [ "$test_at" -ge "$package_at" ]; then
  bad "README's sections are not build, test, package:"; echo "$order"
fi
exit $fail
