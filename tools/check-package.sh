#!/usr/bin/env bash
# Builds the Debian package in a build directory and checks it as a sysop
# would meet it: lintian reports no error or warning, and the package unpacked
# into a scratch root works there: its kivor and kivored answer --version, and
# its kivor-newdoor makes door directories that run the scratch root's
# programs, with a caller's session through the wrapper (tests/setup).
# Usage: tools/check-package.sh <build directory>
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$build"
rm -f kivor_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
debs=(kivor_*.deb)
deb=${debs[0]}
echo "built $deb"
# A warning kept on purpose goes into the package's lintian overrides, with
# the reason beside it; none is needed today. The informational and pedantic
# tags are shown too; of those, a missing hardening flag fails the check.
if ! lintian -I --pedantic --fail-on error,warning --tag-display-limit 0 "$deb" >lintian.log 2>&1; then
  grep -v '^running with root privileges' lintian.log
  echo "lintian: $deb is not clean"
  exit 1
fi
if grep -q ': hardening-' lintian.log; then
  grep ': hardening-' lintian.log
  echo "lintian: $deb lacks a hardening flag"
  exit 1
fi
grep -v '^running with root privileges' lintian.log || true

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
doc=usr/share/doc/kivor
for file in usr/bin/kivor usr/bin/kivored usr/bin/kivor-newdoor \
  usr/share/man/man1/{kivor,kivored,kivor-newdoor}.1.gz \
  $doc/{copyright,changelog.gz,install.md,door-setup.md,hosts.md} \
  $doc/examples/{KIVOR.CFG.stdio,KIVOR.CFG.door32,KIVOR.CFG.connect-back} \
  $doc/examples/{strings.txt,run-kivor,kivor.ans}; do
  [ -s "$root/$file" ] || { echo "the package has no /$file"; exit 1; }
done
want="kivor $(dpkg-deb -f "$deb" Version)"
got=$("$root/usr/bin/kivor" --version)
[ "$got" = "$want" ] || { echo "installed kivor --version says \"$got\", not \"$want\""; exit 1; }
for program in kivored kivor-newdoor; do
  "$root/usr/bin/$program" --version | grep -qx "$program ${want#kivor }" ||
    { echo "installed $program --version does not name $program ${want#kivor }"; exit 1; }
done
KIVOR_INSTALLATION="$root/usr" ./tests/test_setup --gtest_brief=1
echo "package checked: $deb"
