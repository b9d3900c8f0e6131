#!/usr/bin/env python3
"""Builds data/dict/jamdict.db from Debian's dictionary data.

Sources:
  EDICT (EUC-JP, one headword/reading pair per line, senses in one body),
  KANJIDIC2 (XML, optionally gzip-compressed),
  RADKFILE (UTF-8, radical -> kanji lists).

    import_dictionary.py build --edict F --kanjidic F --radkfile F --schema F --out DB
    import_dictionary.py check DB

EDICT lists every headword/reading pair of an entry on its own line with the
same body, so lines are grouped back into entries: lines with the same body
(common-word marker and form remarks aside) that share a headword or a
reading form one entry.
"""

import argparse
import gzip
import os
import math
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

# Part-of-speech codes and the labels stored for them.
POS = {
    "adj-f": "noun or verb acting prenominally",
    "adj-i": "adjective (keiyoushi)",
    "adj-ix": "adjective (keiyoushi) - yoi/ii class",
    "adj-kari": "'kari' adjective (archaic)",
    "adj-ku": "'ku' adjective (archaic)",
    "adj-na": "adjectival nouns or quasi-adjectives (keiyodoshi)",
    "adj-nari": "archaic/formal form of na-adjective",
    "adj-no": "nouns which may take the genitive case particle 'no'",
    "adj-pn": "pre-noun adjectival (rentaishi)",
    "adj-shiku": "'shiku' adjective (archaic)",
    "adj-t": "'taru' adjective",
    "adv": "adverb (fukushi)",
    "adv-to": "adverb taking the 'to' particle",
    "aux": "auxiliary",
    "aux-adj": "auxiliary adjective",
    "aux-v": "auxiliary verb",
    "conj": "conjunction",
    "cop": "copula",
    "ctr": "counter",
    "exp": "expressions (phrases, clauses, etc.)",
    "int": "interjection (kandoushi)",
    "n": "noun (common) (futsuumeishi)",
    "n-adv": "adverbial noun (fukushitekimeishi)",
    "n-pr": "proper noun",
    "n-pref": "noun, used as a prefix",
    "n-suf": "noun, used as a suffix",
    "n-t": "noun (temporal) (jisoumeishi)",
    "num": "numeric",
    "pn": "pronoun",
    "pref": "prefix",
    "prt": "particle",
    "suf": "suffix",
    "unc": "unclassified",
    "v-unspec": "verb unspecified",
    "v1": "Ichidan verb",
    "v1-s": "Ichidan verb - kureru special class",
    "v2a-s": "Nidan verb with 'u' ending (archaic)",
    "v2b-k": "Nidan verb (upper class) with 'bu' ending (archaic)",
    "v2b-s": "Nidan verb (lower class) with 'bu' ending (archaic)",
    "v2d-k": "Nidan verb (upper class) with 'dzu' ending (archaic)",
    "v2d-s": "Nidan verb (lower class) with 'dzu' ending (archaic)",
    "v2g-k": "Nidan verb (upper class) with 'gu' ending (archaic)",
    "v2g-s": "Nidan verb (lower class) with 'gu' ending (archaic)",
    "v2h-k": "Nidan verb (upper class) with 'hu/fu' ending (archaic)",
    "v2h-s": "Nidan verb (lower class) with 'hu/fu' ending (archaic)",
    "v2k-k": "Nidan verb (upper class) with 'ku' ending (archaic)",
    "v2k-s": "Nidan verb (lower class) with 'ku' ending (archaic)",
    "v2m-k": "Nidan verb (upper class) with 'mu' ending (archaic)",
    "v2m-s": "Nidan verb (lower class) with 'mu' ending (archaic)",
    "v2n-s": "Nidan verb (lower class) with 'nu' ending (archaic)",
    "v2r-k": "Nidan verb (upper class) with 'ru' ending (archaic)",
    "v2r-s": "Nidan verb (lower class) with 'ru' ending (archaic)",
    "v2s-s": "Nidan verb (lower class) with 'su' ending (archaic)",
    "v2t-k": "Nidan verb (upper class) with 'tsu' ending (archaic)",
    "v2t-s": "Nidan verb (lower class) with 'tsu' ending (archaic)",
    "v2w-s": "Nidan verb (lower class) with 'u' ending and 'we' conjugation (archaic)",
    "v2y-k": "Nidan verb (upper class) with 'yu' ending (archaic)",
    "v2y-s": "Nidan verb (lower class) with 'yu' ending (archaic)",
    "v2z-s": "Nidan verb (lower class) with 'zu' ending (archaic)",
    "v4b": "Yodan verb with 'bu' ending (archaic)",
    "v4g": "Yodan verb with 'gu' ending (archaic)",
    "v4h": "Yodan verb with 'hu/fu' ending (archaic)",
    "v4k": "Yodan verb with 'ku' ending (archaic)",
    "v4m": "Yodan verb with 'mu' ending (archaic)",
    "v4n": "Yodan verb with 'nu' ending (archaic)",
    "v4r": "Yodan verb with 'ru' ending (archaic)",
    "v4s": "Yodan verb with 'su' ending (archaic)",
    "v4t": "Yodan verb with 'tsu' ending (archaic)",
    "v5aru": "Godan verb - -aru special class",
    "v5b": "Godan verb with 'bu' ending",
    "v5g": "Godan verb with 'gu' ending",
    "v5k": "Godan verb with 'ku' ending",
    "v5k-s": "Godan verb - Iku/Yuku special class",
    "v5m": "Godan verb with 'mu' ending",
    "v5n": "Godan verb with 'nu' ending",
    "v5r": "Godan verb with 'ru' ending",
    "v5r-i": "Godan verb with 'ru' ending (irregular verb)",
    "v5s": "Godan verb with 'su' ending",
    "v5t": "Godan verb with 'tsu' ending",
    "v5u": "Godan verb with 'u' ending",
    "v5u-s": "Godan verb with 'u' ending (special class)",
    "v5uru": "Godan verb - Uru old class verb (old form of Eru)",
    "vi": "intransitive verb",
    "vk": "Kuru verb - special class",
    "vn": "irregular nu verb",
    "vr": "irregular ru verb, plain form ends with -ri",
    "vs": "noun or participle which takes the aux. verb suru",
    "vs-c": "su verb - precursor to the modern suru",
    "vs-i": "suru verb - included",
    "vs-s": "suru verb - special class",
    "vt": "transitive verb",
    "vz": "Ichidan verb - zuru verb (alternative form of -jiru verbs)",
}

# Usage remarks, subject fields and dialects: stored as the sense's notes.
NOTES = {
    # usage
    "abbr": "abbreviation",
    "arch": "archaism",
    "char": "character",
    "chn": "children's language",
    "col": "colloquialism",
    "dated": "dated term",
    "derog": "derogatory",
    "fam": "familiar language",
    "fem": "female term or language",
    "form": "formal or literary term",
    "hist": "historical term",
    "hon": "honorific or respectful (sonkeigo) language",
    "hum": "humble (kenjougo) language",
    "id": "idiomatic expression",
    "joc": "jocular, humorous term",
    "litf": "literary or formal term",
    "m-sl": "manga slang",
    "male": "male term or language",
    "net-sl": "Internet slang",
    "obs": "obsolete term",
    "obsc": "obscure term",
    "on-mim": "onomatopoeic or mimetic word",
    "poet": "poetical term",
    "pol": "polite (teineigo) language",
    "proverb": "proverb",
    "quote": "quotation",
    "rare": "rare term",
    "sens": "sensitive",
    "sl": "slang",
    "uk": "word usually written using kana alone",
    "vulg": "vulgar expression or word",
    "X": "rude or X-rated term",
    "yoji": "yojijukugo",
    # fields
    "agric": "agriculture",
    "anat": "anatomy",
    "archeol": "archeology",
    "archit": "architecture",
    "art": "art, aesthetics",
    "astron": "astronomy",
    "audvid": "audiovisual",
    "aviat": "aviation",
    "baseb": "baseball",
    "biochem": "biochemistry",
    "biol": "biology",
    "bot": "botany",
    "Buddh": "Buddhism",
    "bus": "business",
    "cards": "card games",
    "chem": "chemistry",
    "Christn": "Christianity",
    "cloth": "clothing",
    "comp": "computing",
    "cryst": "crystallography",
    "dent": "dentistry",
    "ecol": "ecology",
    "econ": "economics",
    "elec": "electricity, elec. eng.",
    "electr": "electronics",
    "embryo": "embryology",
    "engr": "engineering",
    "ent": "entomology",
    "film": "film",
    "finc": "finance",
    "fish": "fishing",
    "food": "food, cooking",
    "gardn": "gardening, horticulture",
    "genet": "genetics",
    "geogr": "geography",
    "geol": "geology",
    "geom": "geometry",
    "go": "go (game)",
    "golf": "golf",
    "gramm": "grammar",
    "grmyth": "Greek mythology",
    "hanaf": "hanafuda",
    "horse": "horse racing",
    "kabuki": "kabuki",
    "law": "law",
    "ling": "linguistics",
    "logic": "logic",
    "MA": "martial arts",
    "mahj": "mahjong",
    "manga": "manga",
    "math": "mathematics",
    "mech": "mechanical engineering",
    "med": "medicine",
    "met": "meteorology",
    "mil": "military",
    "mining": "mining",
    "music": "music",
    "noh": "noh",
    "ornith": "ornithology",
    "paleo": "paleontology",
    "pathol": "pathology",
    "pharm": "pharmacology",
    "phil": "philosophy",
    "photo": "photography",
    "physics": "physics",
    "physiol": "physiology",
    "politics": "politics",
    "print": "printing",
    "psy": "psychiatry",
    "psyanal": "psychoanalysis",
    "psych": "psychology",
    "rail": "railway",
    "rommyth": "Roman mythology",
    "Shinto": "Shinto",
    "shogi": "shogi",
    "ski": "skiing",
    "sports": "sports",
    "stat": "statistics",
    "stockm": "stock market",
    "sumo": "sumo",
    "telec": "telecommunications",
    "tradem": "trademark",
    "tv": "television",
    "vidg": "video games",
    "zool": "zoology",
    # dialects (written with a colon in EDICT)
    "bra:": "Brazilian",
    "hob:": "Hokkaido-ben",
    "ksb:": "Kansai-ben",
    "ktb:": "Kantou-ben",
    "kyb:": "Kyoto-ben",
    "kyu:": "Kyuushuu-ben",
    "nab:": "Nagano-ben",
    "osb:": "Osaka-ben",
    "rkb:": "Ryuukyuu-ben",
    "thb:": "Touhoku-ben",
    "tsb:": "Tosa-ben",
    "tsug:": "Tsugaru-ben",
}

# Remarks on a headword or reading (not on a sense). The first group marks
# forms that are irregular, old or rare; those sort after the others.
FORM_IRREGULAR = {"ik", "iK", "io", "oK", "ok", "rK", "rk", "sK", "sk"}
FORM_OTHER = {"ateji", "gikun", "uK"}

DIALECT_CODES = {tag[:-1] for tag in NOTES if tag.endswith(":")}
NOT_LANGUAGE = DIALECT_CODES | {"ant"}

TAG_GROUP_RE = re.compile(r"^\(([^()]*)\)\s*")
SEE_RE = re.compile(r"\(See ([^()]*)\)")
ANT_RE = re.compile(r"\(ant: ([^()]*)\)")
SOURCE_RE = re.compile(r"\(((?:wasei|[a-z]{3}):[^()]*)\)")
SOURCE_ITEM_RE = re.compile(r"^(wasei|[a-z]{3}):")
LINE_RE = re.compile(r"^(\S+)(?: \[([^\]]*)\])? /(.*)/\s*$")
PAREN_RE = re.compile(r"\([^()]*\)")


def gloss_key(text):
    """Folds an English gloss or query to its search key."""
    # Inner remarks first: "dog (Canis (lupus) familiaris)" is "dog".
    while True:
        folded = PAREN_RE.sub(" ", text)
        if folded == text:
            break
        text = folded
    key = " ".join(text.split()).lower()
    if key.startswith("to "):
        key = key[3:].strip()
    return key


def is_tag(item):
    return (item in POS or item in NOTES or item in FORM_IRREGULAR or item in FORM_OTHER
            or item.isdigit())


def leading_tags(field):
    """Splits the remark groups at the start of a gloss field from its text."""
    tags = []
    while True:
        m = TAG_GROUP_RE.match(field)
        if not m:
            break
        items = [i.strip() for i in m.group(1).split(",")]
        if not items or not all(is_tag(i) for i in items):
            break
        tags.extend(items)
        field = field[m.end():]
    return tags, field


def split_refs(text):
    return [r.strip() for r in re.split(r"[,、]", text) if r.strip()]


def source_codes(group):
    """Language codes of a loan-word source group such as
    "por: espada, spa: espada", "fre:" or "wasei: plus alpha"."""
    codes = []
    for item in group.split(","):
        m = SOURCE_ITEM_RE.match(item.strip())
        if m:
            code = m.group(1)
            codes.append("eng" if code == "wasei" else code)
    return codes


class Sense:
    __slots__ = ("glosses", "pos", "notes", "antonyms", "see_also", "sources")

    def __init__(self):
        self.glosses, self.pos, self.notes = [], [], []
        self.antonyms, self.see_also, self.sources = [], [], []


def take_annotations(text, sense):
    """Moves cross-references, antonyms and loan-word sources out of a gloss."""
    def see(m):
        sense.see_also.extend(split_refs(m.group(1)))
        return " "

    def ant(m):
        sense.antonyms.extend(split_refs(m.group(1)))
        return " "

    def source(m):
        first = SOURCE_ITEM_RE.match(m.group(1)).group(1)
        if first in NOT_LANGUAGE:
            return m.group(0)
        sense.sources.extend(source_codes(m.group(1)))
        return " "

    text = SEE_RE.sub(see, text)
    text = ANT_RE.sub(ant, text)
    text = SOURCE_RE.sub(source, text)
    return " ".join(text.split())


def parse_senses(fields):
    senses = []
    for i, field in enumerate(fields):
        tags, text = leading_tags(field)
        if i == 0 or any(t.isdigit() for t in tags):
            senses.append(Sense())
        sense = senses[-1]
        for t in tags:
            if t in POS and POS[t] not in sense.pos:
                sense.pos.append(POS[t])
            elif t in NOTES and NOTES[t] not in sense.notes:
                sense.notes.append(NOTES[t])
        text = take_annotations(text, sense)
        if text:
            sense.glosses.append(text)
    return senses


def split_body(body):
    """Returns (fields, common, irregular) of an EDICT body."""
    fields = [f for f in body.split("/") if f]
    common = False
    kept = []
    for f in fields:
        if f == "(P)":
            common = True
        elif f.startswith("EntL"):
            continue
        else:
            kept.append(f)
    irregular = False
    if kept:
        first = kept[0]
        while True:
            m = TAG_GROUP_RE.match(first)
            if not m:
                break
            items = [i.strip() for i in m.group(1).split(",")]
            if not all(i in FORM_IRREGULAR or i in FORM_OTHER for i in items):
                break
            irregular = irregular or any(i in FORM_IRREGULAR for i in items)
            first = first[m.end():]
        kept[0] = first
    return kept, common, irregular


def read_edict(path):
    """Groups EDICT lines back into entries.

    Returns a list of (kanji_forms, kana_forms, senses, common), where each
    form list holds (text, common) pairs in the entry's order."""
    groups = {}
    with open(path, "rb") as f:
        for line_no, raw in enumerate(f):
            line = raw.decode("euc_jp", errors="replace").rstrip("\n")
            m = LINE_RE.match(line)
            if not m or line_no == 0 and "EDICT" in line:
                continue
            head, reading, body = m.group(1), m.group(2), m.group(3)
            if reading is None:
                kanji, kana = None, head
            else:
                kanji, kana = head, reading
            fields, common, irregular = split_body(body)
            if not fields:
                continue
            groups.setdefault("/".join(fields), []).append(
                (line_no, kanji, kana, common, irregular))

    entries = []
    for body, lines in groups.items():
        for part in connected(lines):
            entries.append((min(l[0] for l in part), body, part))
    entries.sort(key=lambda e: e[0])

    out = []
    for _, body, lines in entries:
        senses = parse_senses(body.split("/"))
        out.append((ordered_forms(lines, 1), ordered_forms(lines, 2), senses,
                    any(l[3] for l in lines)))
    return out


def connected(lines):
    """Splits lines with one body into groups linked by a shared form."""
    parent = list(range(len(lines)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    seen = {}
    for i, (_, kanji, kana, _, _) in enumerate(lines):
        for key in (("k", kanji), ("r", kana)):
            if key[1] is None:
                continue
            if key in seen:
                parent[find(i)] = find(seen[key])
            else:
                seen[key] = i
    parts = {}
    for i, line in enumerate(lines):
        parts.setdefault(find(i), []).append(line)
    return list(parts.values())


def ordered_forms(lines, column):
    """Distinct forms of one column: common first, irregular last, then in
    file order."""
    best = {}
    for line_no, *rest in lines:
        text = rest[column - 1]
        common, irregular = rest[2], rest[3]
        if text is None:
            continue
        cur = best.get(text)
        key = (not common, irregular, line_no)
        if cur is None or key < cur:
            best[text] = key
    ordered = sorted(best.items(), key=lambda kv: kv[1])
    return [(text, 0 if key[0] else 1) for text, key in ordered]


def read_kanjidic(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        for _, elem in ET.iterparse(f, events=("end",)):
            if elem.tag != "character":
                continue
            literal = elem.findtext("literal")
            grade = elem.findtext("misc/grade")
            meanings, on, kun = [], [], []
            for group in elem.iterfind("reading_meaning/rmgroup"):
                for r in group.iterfind("reading"):
                    if r.get("r_type") == "ja_on":
                        on.append(r.text)
                    elif r.get("r_type") == "ja_kun":
                        kun.append(r.text)
                for mn in group.iterfind("meaning"):
                    if mn.get("m_lang") in (None, "en"):
                        meanings.append(mn.text)
            yield literal, int(grade) if grade else None, meanings, on, kun
            elem.clear()


# The radical file writes some radicals with a kanji or kana of similar shape
# (its own encoding had no better character); these are the real ones. The
# two sides of 阝 stay apart.
RADICAL_STAND_INS = {
    "｜": "\u4e28",  # 丨
    "ノ": "\u4e3f",  # 丿
    "化": "\u4ebb",  # 亻
    "个": "\U000201a2",  # 𠆢
    "并": "\u4e37",  # 丷
    "刈": "\u5202",  # 刂
    "込": "\u8fb6",  # 辶
    "尚": "\u2e8c",  # ⺌
    "ヨ": "\u5f50",  # 彐
    "忙": "\u5fc4",  # 忄
    "扎": "\u624c",  # 扌
    "汁": "\u6c35",  # 氵
    "犯": "\u72ad",  # 犭
    "艾": "\u8279",  # 艹
    "邦": "\u2ecf",  # ⻏ (right)
    "阡": "\u2ed6",  # ⻖ (left)
    "老": "\u8002",  # 耂
    "杰": "\u706c",  # 灬
    "礼": "\u793b",  # 礻
    "疔": "\u7592",  # 疒
    "禹": "\u79b8",  # 禸
    "初": "\u8864",  # 衤
    "買": "\u7f52",  # 罒
    "滴": "\u5547",  # 啇
}


def read_radkfile(path):
    """Yields (radical, strokes, kanji) in the file's order, each radical as
    its real character."""
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("$"):
                if current:
                    yield current
                parts = line.split()
                current = (RADICAL_STAND_INS.get(parts[1], parts[1]), int(parts[2]), [])
            elif current:
                current[2].extend(ch for ch in line if not ch.isspace())
    if current:
        yield current


# Analyser word classes that never stand alone as a word of their own.
BOUND_CLASSES = {"接尾辞", "接頭辞", "補助記号", "空白", ""}


def analyse(forms, unidic):
    """Splits each form with MeCab and UniDic: {form: [(orth_base, lemma,
    class), ...]}, or {} when the analyser is not installed."""
    mecab = shutil.which("mecab")
    if not mecab or not unidic or not os.path.isfile(os.path.join(unidic, "sys.dic")):
        return {}
    forms = [f for f in forms if f and not any(c in f for c in "\r\n")]
    run = subprocess.run(
        [mecab, "-d", unidic, "-O", "", "-F", "%f[10]\t%f[7]\t%f[0]\n", "-U", "%m\t%m\t\n", "-E", "EOS\n"],
        input="\n".join(forms).encode("utf-8") + b"\n", capture_output=True, check=True)
    blocks = run.stdout.decode("utf-8", errors="replace").split("EOS\n")
    if len(blocks) < len(forms):
        return {}
    return {form: [tuple((line.split("\t") + ["", "", ""])[:3]) for line in block.split("\n") if line]
            for form, block in zip(forms, blocks)}


def everyday_order(entries, unidic):
    """How common each entry's word is, and its forms in everyday order.

    The dictionary data only mark common words, so how often a word is used
    is read from the dictionary itself: the number of other entries (compounds
    and set phrases: 勉強会, 試験勉強) that the analyser splits into parts one
    of which is the word. A one-character word counts half, as its character
    is a part of many words that are not built on it. Returns one integer per
    entry, twice the base-2 logarithm of that count plus one, rounded.

    Among the common kanji forms of an entry, the form the analyser gives as
    the standard spelling (its lemma) comes first (目, not 眼; 聞く, not 聴く);
    the entries' kanji lists are reordered in place."""
    forms = set()
    for kanji, kana, _, _ in entries:
        forms.update(t for t, _ in kanji)
        forms.update(t for t, _ in kana)
    parts = analyse(sorted(forms), unidic)
    if not parts:
        return [0] * len(entries)
    uses = {}
    for kanji, kana, _, _ in entries:
        words = set()
        for text, _ in kanji + kana:
            split = parts.get(text, [])
            if len(split) > 1:
                words.update(base for base, _, word_class in split if word_class not in BOUND_CLASSES)
        for word in words:
            uses[word] = uses.get(word, 0) + 1
    out = []
    for kanji, kana, senses, _ in entries:
        kana_word = not kanji or any("word usually written using kana alone" in s.notes for s in senses[:1])
        own = [t for t, _ in (kana if kana_word else kanji)][:2]
        count = max([uses.get(t, 0) / (2 if len(t) == 1 else 1) for t in own] or [0])
        out.append(round(2 * math.log2(1 + count)))
        standard = {parts[t][0][1] for t, _ in kanji if len(parts.get(t, [])) == 1}
        kanji.sort(key=lambda form: (not form[1], form[0] not in standard))
    return out


def joined(items):
    return "\n".join(items)


def build(args):
    started = time.monotonic()
    if os.path.exists(args.out):
        os.remove(args.out)
    db = sqlite3.connect(args.out)
    db.execute("PRAGMA journal_mode = OFF")
    db.execute("PRAGMA synchronous = OFF")
    with open(args.schema, encoding="utf-8") as f:
        db.executescript(f.read())

    entries = read_edict(args.edict)
    frequency = everyday_order(entries, getattr(args, "unidic", None))
    with db:
        for entry_id, (kanji, kana, senses, common) in enumerate(entries, start=1):
            db.execute("INSERT INTO entry (id, common, frequency) VALUES (?, ?, ?)",
                       (entry_id, int(common), frequency[entry_id - 1]))
            db.executemany(
                "INSERT INTO kanji_form (entry_id, idx, text, common) VALUES (?, ?, ?, ?)",
                [(entry_id, i, t, c) for i, (t, c) in enumerate(kanji)])
            db.executemany(
                "INSERT INTO kana_form (entry_id, idx, text, common) VALUES (?, ?, ?, ?)",
                [(entry_id, i, t, c) for i, (t, c) in enumerate(kana)])
            keys = {}
            for si, s in enumerate(senses):
                db.execute(
                    "INSERT INTO sense (entry_id, idx, glosses, pos, notes, antonyms, see_also, sources)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    (entry_id, si, joined(s.glosses), joined(s.pos), joined(s.notes),
                     joined(s.antonyms), joined(s.see_also), joined(s.sources)))
                for gi, g in enumerate(s.glosses):
                    key = gloss_key(g)
                    if key and key not in keys:
                        keys[key] = si * 1000 + gi
            db.executemany("INSERT INTO gloss_key (key, entry_id, rank) VALUES (?, ?, ?)",
                           [(k, entry_id, r) for k, r in keys.items()])

        count_chars = 0
        for literal, grade, meanings, on, kun in read_kanjidic(args.kanjidic):
            db.execute(
                "INSERT OR REPLACE INTO character (literal, grade, meanings, on_readings, kun_readings)"
                " VALUES (?, ?, ?, ?, ?)",
                (literal, grade, joined(meanings), joined(on), joined(kun)))
            count_chars += 1

        count_radicals = 0
        for idx, (radical, strokes, kanji) in enumerate(read_radkfile(args.radkfile)):
            db.execute("INSERT INTO radical (radical, idx, strokes) VALUES (?, ?, ?)",
                       (radical, idx, strokes))
            db.executemany("INSERT OR IGNORE INTO radical_kanji (radical, kanji) VALUES (?, ?)",
                           [(radical, k) for k in kanji])
            count_radicals += 1

        db.executemany("INSERT INTO meta (key, value) VALUES (?, ?)", [
            ("built", time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime())),
            ("entries", str(len(entries))),
            ("characters", str(count_chars)),
            ("radicals", str(count_radicals)),
        ])
    # The lookup tables, filled by the same file the tests' fixtures run.
    with open(os.path.join(os.path.dirname(args.schema), "dictionary-lookup.sql"), encoding="utf-8") as f:
        db.executescript(f.read())
    db.execute("ANALYZE")
    db.execute("VACUUM")
    db.close()
    print(f"dictionary: {len(entries)} entries, {count_chars} kanji, {count_radicals} radicals"
          f" in {time.monotonic() - started:.1f} s")


def check(args):
    """Spot checks on a built database; exits non-zero on the first miss."""
    db = sqlite3.connect(f"file:{args.db}?mode=ro", uri=True)
    problems = []

    rows = db.execute(
        "SELECT e.id FROM kanji_form k JOIN entry e ON e.id = k.entry_id WHERE k.text = ?"
        " ORDER BY k.common DESC, e.id", ("学校",)).fetchall()
    ok = False
    for (entry_id,) in rows:
        reading = db.execute("SELECT text FROM kana_form WHERE entry_id = ? ORDER BY idx LIMIT 1",
                             (entry_id,)).fetchone()
        glosses = [g for (col,) in db.execute("SELECT glosses FROM sense WHERE entry_id = ?",
                                                 (entry_id,)) for g in col.split("\n")]
        ok = ok or (reading == ("がっこう",) and "school" in glosses)
    if not ok:
        problems.append("学校 does not give がっこう with 'school'")

    senses = db.execute(
        "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM sense s JOIN kanji_form k"
        " ON k.entry_id = s.entry_id WHERE k.text = ? GROUP BY s.entry_id)", ("行く",)).fetchone()
    if not senses or (senses[0] or 0) < 2:
        problems.append("行く does not have several senses")

    row = db.execute("SELECT on_readings, kun_readings, grade FROM character WHERE literal = ?",
                     ("学",)).fetchone()
    if not row or "ガク" not in row[0].split("\n") or "まな.ぶ" not in row[1].split("\n") \
            or row[2] is None:
        problems.append("学 lacks its on and kun readings or its grade")

    found = [k for (k,) in db.execute(
        "SELECT kanji FROM radical_kanji WHERE radical = ? INTERSECT"
        " SELECT kanji FROM radical_kanji WHERE radical = ?", ("木", "目"))]
    found.sort(key=lambda k: [ord(c) for c in k])
    if "相" not in found:
        problems.append("searching by 木 and 目 does not find 相")

    db.close()
    if problems:
        for p in problems:
            print(f"dictionary check failed: {p}", file=sys.stderr)
        sys.exit(1)
    print(f"dictionary check passed ({len(found)} kanji hold 木 and 目)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build")
    b.add_argument("--edict", required=True)
    b.add_argument("--kanjidic", required=True)
    b.add_argument("--radkfile", required=True)
    b.add_argument("--schema", required=True)
    b.add_argument("--out", required=True)
    b.add_argument("--unidic", help="UniDic for MeCab, to tell everyday words (optional)")
    c = sub.add_parser("check")
    c.add_argument("db")
    args = parser.parse_args()
    build(args) if args.command == "build" else check(args)


if __name__ == "__main__":
    main()
