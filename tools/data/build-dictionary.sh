#!/usr/bin/env bash
# Builds data/dict/jamdict.db from Debian's edict and kanjidic-xml packages and
# the radical file inside Debian's gjiten package (taken out of the .deb; the
# program itself is never installed), with MeCab and UniDic to rank words. Skips the work when the database is
# newer than the importer, its layout and the Debian sources.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=data/dict/jamdict.db
importer=tools/data/import_dictionary.py
schema=tools/data/dictionary-schema.sql
lookup=tools/data/dictionary-lookup.sql
edict=/usr/share/edict/edict
kanjidic=/usr/share/edict/kanjidic2.xml.gz
# The analyser and its dictionary tell everyday words from rare ones.
unidic=/var/lib/mecab/dic/unidic

for source in "$edict" "$kanjidic"; do
  if [ ! -f "$source" ]; then
    echo "build-dictionary: $source is missing (run tools/setup-deps.sh)" >&2
    exit 1
  fi
done

current=1
[ -f "$out" ] || current=0
for input in "$importer" "$schema" "$lookup" "$0" "$edict" "$kanjidic" "$unidic/sys.dic"; do
  [ "$current" = 1 ] && [ "$input" -nt "$out" ] && current=0
done
if [ "$current" = 1 ]; then
  echo "build-dictionary: $out is current"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# apt-get download writes into the current folder and needs no root; its
# warning that the _apt user cannot reach a private temporary folder is noise.
fetch_gjiten() {
  (cd "$work" && apt-get download -q gjiten 2>&1 >/dev/null | grep -v 'unsandboxed' >&2 || true)
  ls "$work"/gjiten_*.deb 2>/dev/null | head -n 1
}
deb=$(fetch_gjiten)
if [ -z "$deb" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update -q >/dev/null  # package lists may be missing on a fresh machine
  deb=$(fetch_gjiten)
fi
if [ -z "$deb" ]; then
  echo "build-dictionary: could not download Debian's gjiten package for its radical file" >&2
  exit 1
fi
dpkg-deb -x "$deb" "$work/gjiten"
radkfile="$work/gjiten/usr/share/gjiten/radkfile.utf8"
if [ ! -f "$radkfile" ]; then
  echo "build-dictionary: radkfile.utf8 not found in $(basename "$deb")" >&2
  exit 1
fi

mkdir -p "$(dirname "$out")"
python3 "$importer" build --edict "$edict" --kanjidic "$kanjidic" --radkfile "$radkfile" \
  --schema "$schema" --unidic "$unidic" --out "$work/jamdict.db"
python3 "$importer" check "$work/jamdict.db"
mv -f "$work/jamdict.db" "$out.tmp"
mv -f "$out.tmp" "$out"
echo "build-dictionary: wrote $out ($(du -h "$out" | cut -f1))"
