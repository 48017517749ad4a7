#!/usr/bin/env bash
# Plants one upward include at a time in a copy of the source tree and expects
# check-layers to name it: a subsystem reaching into app/, app/ reaching into cli/.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plant() {  # <file in src> <include>
  rm -rf "$work/src"
  cp -r "$root/src" "$work/src"
  printf '#include "%s"\n' "$2" >> "$work/src/$1"
  if out=$(/usr/bin/python3 "$root/scripts/check-layers" "$work/src"); then
    echo "check-layers passed with $2 planted in $1"; exit 1
  fi
  grep -q "^$1 includes" <<<"$out" || { echo "check-layers did not name $1: $out"; exit 1; }
}
/usr/bin/python3 "$root/scripts/check-layers" "$root/src" >/dev/null
plant controller/dictation.h app/app_assembly.h
plant app/app_assembly.h cli/dispatch.h
plant selftest/settings/settings_selftest_run.h cli/dispatch.h
echo "every planted upward include was found"
