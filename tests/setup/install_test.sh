#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR, as a packager does, and checks
# what lands there: the two programs and nothing else in bin (the content
# compilers are build tools), their manual pages, which render without a
# warning, and the licence under the documentation folder.
#
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest "$cmake" --install "$build" --prefix /usr > /dev/null

expected='usr/bin/sampler_a
usr/bin/sampler_b
usr/share/doc/samplers/LICENSE
usr/share/man/man1/sampler_a.1
usr/share/man/man1/sampler_b.1'
landed=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}
[ "$landed" = "$expected" ] || fail $'installed:\n'"$landed"$'\nexpected:\n'"$expected"

for program in sampler_a sampler_b; do
  [ -x "$dest/usr/bin/$program" ] || fail "$program is not executable"
  page=$dest/usr/share/man/man1/$program.1
  [ -f "$page" ] || continue
  grep -q "^$program \\\\- " "$page" || fail "$program.1 has no NAME line for $program"
  grep -q '^\.SH EXIT STATUS' "$page" || fail "$program.1 has no exit statuses"
  grep -q '@' "$page" && fail "$program.1 holds a placeholder: $(grep '@' "$page" | head -1)"
  if command -v groff > /dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$program.1: $warnings"
  fi
done
grep -qs NIMBERGAST "$dest/usr/share/man/man1/sampler_b.1" || fail "sampler_b.1 leaves out its nested pages' keys"
grep -qs NIMBERGAST "$dest/usr/share/man/man1/sampler_a.1" && fail "sampler_a.1 names sampler_b's keys"
grep -qs '^MIT License' "$dest/usr/share/doc/samplers/LICENSE" || fail "the licence is not the MIT licence"
[ "$failures" -eq 0 ]
