#!/bin/sh
# No mutable state at namespace scope or in statics: lists every writable
# data symbol (nm classes b, B, d, D) of the product's libraries given (the
# libkivor_*.a of a build) and fails when one lies outside
# platform/program.cpp, the one documented place for what signal handlers and
# the exit path must reach.
#
# Constant tables that hold addresses (string_view arrays), vtables and
# typeinfo also show as d or D, in .data.rel.ro: the loader fills them in and
# they stay read-only afterwards, so they are not state and are let pass; so
# are the sanitizers' own symbols in a sanitizer build.
set -eu
[ $# -gt 0 ] || { echo "usage: check-globals.sh LIBRARY.a..." >&2; exit 2; }
status=0
for lib in "$@"; do
  [ -e "$lib" ] || { echo "check-globals.sh: $lib: no such library" >&2; exit 2; }
  bad=$(nm --format=sysv -C --defined-only "$lib" | awk -F'|' -v lib="$(basename "$lib")" '
    /^Symbols from / { obj = $0; sub(/.*\[/, "", obj); sub(/\].*/, "", obj); next }
    NF >= 7 {
      class = $3; gsub(/ /, "", class)
      section = $7; gsub(/ /, "", section)
      if (class !~ /^[bBdD]$/) next
      if (section ~ /^\.data\.rel\.ro/) next
      if (obj == "program.cpp.o") next
      name = $1; sub(/ +$/, "", name)
      if (name ~ /^__(odr_asan|asan|ubsan)/) next  # bookkeeping of the sanitizers
      printf "%s(%s): %s %s in %s\n", lib, obj, class, name, section
    }')
  if [ -n "$bad" ]; then
    echo "$bad"
    status=1
  fi
done
if [ "$status" != 0 ]; then
  echo "Mutable state outside platform/program.cpp: keep it in the contexts main makes." >&2
fi
exit "$status"
