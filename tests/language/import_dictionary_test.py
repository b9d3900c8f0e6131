"""Checks the dictionary importer on small inline samples of its three sources."""

import gzip
import importlib.util
import os
import sqlite3
import tempfile
import unittest

TOOLS = os.environ["DICTIONARY_TOOLS"]
module_location = importlib.util.spec_from_file_location(
    "import_dictionary", os.path.join(TOOLS, "import_dictionary.py"))
importer = importlib.util.module_from_spec(module_location)
module_location.loader.exec_module(importer)

EDICT = """\
　？？？ /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic Dictionary Files/
往く [いく] /(v5k-s,vi) (1) to go/to move (toward)/(aux-v) (2) to continue/(v5k-s,vi) (3) (uk) (sl) to come/
往く [ゆく] /(v5k-s,vi) (1) to go/to move (toward)/(aux-v) (2) to continue/(v5k-s,vi) (3) (uk) (sl) to come/
行く [いく] /(v5k-s,vi) (1) to go/to move (toward)/(aux-v) (2) to continue/(v5k-s,vi) (3) (uk) (sl) to come/(P)/
行く [ゆく] /(v5k-s,vi) (1) to go/to move (toward)/(aux-v) (2) to continue/(v5k-s,vi) (3) (uk) (sl) to come/(P)/
鯖 [さば] /(n) mackerel/(P)/
鰆 [さわら] /(n) mackerel/
アルバイト /(n,vs) (1) part-time job (ger: Arbeit)/side job/(n) (2) part-time worker/(P)/
すべた /(n) (derog) (ksb:) bitch (por: espada, spa: espada)/witch/
プラスアルファ /(n) a little more than usual (wasei: plus alpha)/
嫌い [きらい] /(adj-na,n) (1) (See 好き・すき・1) (ant: 好き・すき・1) disliked/(n) (2) (seem) tendency/(P)/
いさぎ良い [いさぎよい] /(iK) (adj-i) manly/sportsmanlike/
潔い [いさぎよい] /(adj-i) manly/sportsmanlike/(P)/
"""

KANJIDIC = """<?xml version="1.0" encoding="UTF-8"?>
<kanjidic2>
<character><literal>学</literal><misc><grade>1</grade></misc>
<reading_meaning><rmgroup>
<reading r_type="pinyin">xue2</reading><reading r_type="ja_on">ガク</reading>
<reading r_type="ja_kun">まな.ぶ</reading>
<meaning>study</meaning><meaning m_lang="fr">étude</meaning><meaning>learning</meaning>
</rmgroup><nanori>さと</nanori></reading_meaning></character>
<character><literal>丂</literal><misc></misc></character>
</kanjidic2>
"""

RADKFILE = """\
# comment
$ 一 1
一丁学
$ 子 3
学
$ 化 2 js01
化休体
$ 木 4
休体本
$ 汁 3 js02
汁海
$ 阡 3 js03
阪
$ 邦 3 js04
部
"""


def build_dictionary(d, edict_text, unidic=None):
    """Builds a dictionary in folder `d` from `edict_text` and the small
    kanji and radical files above; returns a connection to it."""
    edict = os.path.join(d, "edict")
    with open(edict, "wb") as f:
        f.write(edict_text.encode("euc_jp"))
    kanjidic = os.path.join(d, "kanjidic2.xml.gz")
    with gzip.open(kanjidic, "wb") as f:
        f.write(KANJIDIC.encode("utf-8"))
    radk = os.path.join(d, "radkfile.utf8")
    with open(radk, "w", encoding="utf-8") as f:
        f.write(RADKFILE)

    class Args:
        pass
    args = Args()
    args.edict, args.kanjidic, args.radkfile, args.unidic = edict, kanjidic, radk, unidic
    args.schema = os.path.join(TOOLS, "dictionary-schema.sql")
    args.out = os.path.join(d, "jamdict.db")
    importer.build(args)
    return sqlite3.connect(args.out)


class ImporterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.db = build_dictionary(cls.tmp.name, EDICT)

    @classmethod
    def tearDownClass(cls):
        cls.db.close()
        cls.tmp.cleanup()

    def entries(self, form):
        return [r[0] for r in self.db.execute(
            "SELECT entry_id FROM kanji_form WHERE text = ? UNION "
            "SELECT entry_id FROM kana_form WHERE text = ? ORDER BY 1", (form, form))]

    def forms(self, entry_id, table):
        return [r[0] for r in self.db.execute(
            f"SELECT text FROM {table} WHERE entry_id = ? ORDER BY idx", (entry_id,))]

    def senses(self, entry_id):
        return [tuple(c.split("\n") if c else [] for c in row) for row in self.db.execute(
            "SELECT glosses, pos, notes, antonyms, see_also, sources FROM sense"
            " WHERE entry_id = ? ORDER BY idx", (entry_id,))]

    def test_lines_of_one_entry_are_grouped_common_forms_first(self):
        (iku,) = self.entries("行く")
        self.assertEqual(self.entries("往く"), [iku])
        self.assertEqual(self.forms(iku, "kanji_form"), ["行く", "往く"])
        self.assertEqual(self.forms(iku, "kana_form"), ["いく", "ゆく"])
        # Same glosses, no shared form: two words.
        self.assertNotEqual(self.entries("鯖"), self.entries("鰆"))
        # An irregular spelling sorts after the regular one.
        (isagiyoi,) = self.entries("いさぎよい")
        self.assertEqual(self.forms(isagiyoi, "kanji_form"), ["潔い", "いさぎ良い"])

    def test_senses_split_on_numbers_with_labels_and_notes(self):
        (iku,) = self.entries("行く")
        senses = self.senses(iku)
        self.assertEqual([s[0] for s in senses],
                         [["to go", "to move (toward)"], ["to continue"], ["to come"]])
        self.assertEqual(senses[0][1], ["Godan verb - Iku/Yuku special class", "intransitive verb"])
        self.assertEqual(senses[1][1], ["auxiliary verb"])
        self.assertEqual(senses[2][2], ["word usually written using kana alone", "slang"])

    def test_references_and_loan_sources_leave_the_gloss(self):
        (kirai,) = self.entries("嫌い")
        first, second = self.senses(kirai)
        self.assertEqual(first[0], ["disliked"])
        self.assertEqual(first[3], ["好き・すき・1"])
        self.assertEqual(first[4], ["好き・すき・1"])
        self.assertEqual(second[0], ["(seem) tendency"])  # a remark that is no label stays

        cases = {
            "アルバイト": (["part-time job", "side job"], ["ger"]),
            "すべた": (["bitch", "witch"], ["por", "spa"]),
            "プラスアルファ": (["a little more than usual"], ["eng"]),
        }
        for word, (glosses, sources) in cases.items():
            (entry,) = self.entries(word)
            sense = self.senses(entry)[0]
            self.assertEqual(sense[0], glosses, word)
            self.assertEqual(sense[5], sources, word)
        (subeta,) = self.entries("すべた")
        self.assertEqual(self.senses(subeta)[0][2], ["derogatory", "Kansai-ben"])

    def test_english_search_keys(self):
        (iku,) = self.entries("行く")
        keys = dict(self.db.execute("SELECT key, rank FROM gloss_key WHERE entry_id = ?", (iku,)))
        self.assertEqual(keys["go"], 0)
        self.assertEqual(keys["move"], 1)
        self.assertEqual(keys["continue"], 1000)
        # The reader folds queries the same way (its own table of cases).
        for gloss, key in [("to go", "go"), ("dog (Canis (lupus) familiaris)", "dog"), ("(a (b) c) fat", "fat")]:
            self.assertEqual(importer.gloss_key(gloss), key)

    def test_kanji_records_and_radicals(self):
        row = self.db.execute("SELECT grade, meanings, on_readings, kun_readings FROM character"
                              " WHERE literal = '学'").fetchone()
        self.assertEqual(row, (1, "study\nlearning", "ガク", "まな.ぶ"))
        self.assertEqual(self.db.execute("SELECT grade, meanings FROM character WHERE literal = '丂'")
                         .fetchone(), (None, ""))
        parts = [r[0] for r in self.db.execute(
            "SELECT rk.radical FROM radical_kanji rk JOIN radical r ON r.radical = rk.radical"
            " WHERE rk.kanji = '学' ORDER BY r.idx")]
        self.assertEqual(parts, ["一", "子"])
        self.assertEqual([r[0] for r in self.db.execute("SELECT radical FROM radical ORDER BY idx")],
                         ["一", "子", "亻", "木", "氵", "⻖", "⻏"])

    def test_stand_in_radicals_become_the_real_ones(self):
        def parts(kanji):
            return sorted(r[0] for r in self.db.execute(
                "SELECT radical FROM radical_kanji WHERE kanji = ?", (kanji,)))
        self.assertEqual(parts("海"), ["氵"])
        self.assertEqual(parts("化"), ["亻"])  # the stand-in kanji holds the radical too
        self.assertEqual(parts("阪"), ["⻖"])
        self.assertEqual(parts("部"), ["⻏"])
        both = [r[0] for r in self.db.execute(
            "SELECT kanji FROM radical_kanji WHERE radical = ? INTERSECT"
            " SELECT kanji FROM radical_kanji WHERE radical = ? ORDER BY 1", ("亻", "木"))]
        self.assertEqual(both, ["休", "体"])
        for stand_in in ("化", "汁", "阡", "邦"):
            self.assertIsNone(self.db.execute(
                "SELECT 1 FROM radical WHERE radical = ?", (stand_in,)).fetchone())


UNIDIC = "/var/lib/mecab/dic/unidic"

# Two words glossed "study", one of them with compounds built on it; an entry
# whose common spellings are 聴く and 聞く, in the file's (code) order.
EVERYDAY_EDICT = """\
　？？？ /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic Dictionary Files/
修める [おさめる] /(v1,vt) to study/to complete (a course)/(P)/
勉強 [べんきょう] /(n,vs) study/(P)/
勉強会 [べんきょうかい] /(n) study meeting/
試験勉強 [しけんべんきょう] /(n,vs) studying for an exam/
勉強家 [べんきょうか] /(n) hard worker/
聴く [きく] /(v5k,vt) to hear/to listen/(P)/
聞く [きく] /(v5k,vt) to hear/to listen/(P)/
"""


@unittest.skipUnless(importer.analyse(["勉強"], UNIDIC), "MeCab with UniDic is not installed")
class EverydayOrderTest(unittest.TestCase):
    def build(self, unidic):
        return build_dictionary(self.tmp.name, EVERYDAY_EDICT, unidic)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def listed(self, db, key):
        ids = db.execute("SELECT entry_ids FROM lookup_match WHERE key = ? AND kind = 1", (key,)).fetchone()[0]
        return [db.execute("SELECT text FROM kanji_form WHERE entry_id = ? ORDER BY idx LIMIT 1",
                           (int(i),)).fetchone()[0] for i in ids.split(",")]

    def test_a_word_others_are_built_on_is_listed_first_in_its_standard_spelling(self):
        db = self.build(UNIDIC)
        self.assertEqual(self.listed(db, "study")[:2], ["勉強", "修める"])
        (kiku,) = db.execute("SELECT entry_id FROM kanji_form WHERE text = '聞く'").fetchone()
        self.assertEqual([r[0] for r in db.execute(
            "SELECT text FROM kanji_form WHERE entry_id = ? ORDER BY idx", (kiku,))], ["聞く", "聴く"])
        db.close()

    def test_without_the_analyser_the_file_order_stays(self):
        db = self.build(None)
        self.assertEqual(self.listed(db, "study")[:2], ["修める", "勉強"])
        self.assertEqual(db.execute("SELECT MAX(frequency) FROM entry").fetchone()[0], 0)
        db.close()


if __name__ == "__main__":
    unittest.main()
