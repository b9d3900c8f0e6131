#!/usr/bin/env bash
# Builds data/dict/jamdict.db from Debian's edict and kanjidic-xml packages and
# the radical file inside Debian's gjiten package (taken out of the .deb; the
# program itself is never installed). Skips the work when the database is
# newer than the importer, its layout and the Debian sources.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=data/dict/jamdict.db
importer=tools/data/import_dictionary.py
schema=tools/data/dictionary-schema.sql
edict=/usr/share/edict/edict
kanjidic=/usr/share/edict/kanjidic2.xml.gz

for source in "$edict" "$kanjidic"; do
  if [ ! -f "$source" ]; then
    echo "build-dictionary: $source is missing (run tools/setup-deps.sh)" >&2
    exit 1
  fi
done

current=1
[ -f "$out" ] || current=0
for input in "$importer" "$schema" "$0" "$edict" "$kanjidic"; do
  [ "$current" = 1 ] && [ "$input" -nt "$out" ] && current=0
done
if [ "$current" = 1 ]; then
  echo "build-dictionary: $out is current"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# apt-get download writes into the current folder and needs no root; the
# archive's _apt user may not reach a private temporary folder, which only
# costs a warning.
(cd "$work" && apt-get download -q gjiten >/dev/null)
deb=$(ls "$work"/gjiten_*.deb)
dpkg-deb -x "$deb" "$work/gjiten"
radkfile="$work/gjiten/usr/share/gjiten/radkfile.utf8"
if [ ! -f "$radkfile" ]; then
  echo "build-dictionary: radkfile.utf8 not found in $(basename "$deb")" >&2
  exit 1
fi

mkdir -p "$(dirname "$out")"
python3 "$importer" build --edict "$edict" --kanjidic "$kanjidic" --radkfile "$radkfile" \
  --schema "$schema" --out "$work/jamdict.db"
python3 "$importer" check "$work/jamdict.db"
mv -f "$work/jamdict.db" "$out.tmp"
mv -f "$out.tmp" "$out"
echo "build-dictionary: wrote $out ($(du -h "$out" | cut -f1))"
