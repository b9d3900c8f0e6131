#!/usr/bin/env bash
# Writes data/pitch/accents.txt (word TAB kana reading TAB accent types) from
# the accent types in the UniDic lexicon that Debian's unidic-mecab ships.
# Skips the work when the output is newer than the lexicon and this script.
set -euo pipefail
SCRIPT="$(readlink -f "$0")"
cd "$(dirname "$SCRIPT")/../.."

LEXICON="${UNIDIC_LEXICON:-/usr/share/mecab/dic/unidic/lex_3_1.csv}"
OUT="data/pitch/accents.txt"

if [ ! -r "$LEXICON" ]; then
  echo "build-pitch: $LEXICON not found (install unidic-mecab)" >&2
  exit 1
fi
if [ -s "$OUT" ] && [ "$OUT" -nt "$LEXICON" ] && [ "$OUT" -nt "$SCRIPT" ]; then
  exit 0
fi

mkdir -p "$(dirname "$OUT")"
TMP="$(mktemp "$OUT.XXXXXX")"
trap 'rm -f "$TMP"' EXIT

python3 - "$LEXICON" "$TMP" <<'PY'
import csv
import re
import sys

lexicon, out_path = sys.argv[1], sys.argv[2]

# Columns of a UniDic 3.x lexicon row (surface, three ids/costs, then features).
POS1, POS2, ORTH_BASE, KANA_BASE, ATYPE = 4, 5, 14, 25, 28
ACCENT = re.compile(r"^[0-9]+(,[0-9]+)*$")


def to_hiragana(text):
    # ァ..ヶ map 0x60 lower; ー and other marks stay as they are, as the
    # tokenizer does for the readings it hands out.
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c for c in text)


# Per (word, reading): (rank, accent). Common words beat proper nouns, which
# carry a name's accent (橋 as a surname is 1, the bridge is 2); otherwise the
# first row in the lexicon wins.
best = {}
with open(lexicon, encoding="utf-8", newline="") as f:
    for row in csv.reader(f):
        if len(row) <= ATYPE:
            continue
        accent = row[ATYPE]
        word = row[ORTH_BASE]
        kana = row[KANA_BASE]
        if not ACCENT.match(accent) or word in ("", "*") or kana in ("", "*"):
            continue
        if "\t" in word or "\n" in word or "\r" in word:
            continue
        rank = 1 if row[POS2] == "固有名詞" else 0
        key = (word, to_hiragana(kana))
        seen = best.get(key)
        if seen is None or rank < seen[0]:
            best[key] = (rank, accent)

with open(out_path, "w", encoding="utf-8", newline="\n") as out:
    for (word, reading) in sorted(best):
        out.write(f"{word}\t{reading}\t{best[(word, reading)][1]}\n")
print(f"build-pitch: {len(best)} entries", file=sys.stderr)
PY

chmod 644 "$TMP"
mv "$TMP" "$OUT"
trap - EXIT
