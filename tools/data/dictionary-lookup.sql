-- Fills the lookup tables (lookup_match, entry_card) from the dictionary's
-- own tables; run again after any change to them. Lists are ordered through
-- window frames, so their order never rests on a plan.

DELETE FROM lookup_match;
DELETE FROM kept_cards;
DELETE FROM entry_card;

-- Forms: entries with a common matching form first, then, for a kana match,
-- the entry without kanji or usually written in kana (くれる: "to give",
-- not 暮れる), then by id.
INSERT INTO lookup_match (key, kind, entry_ids)
SELECT text, 0, ids FROM (
  SELECT text, row_number() OVER w AS n, group_concat(entry_id) OVER w AS ids FROM (
    SELECT m.text, m.entry_id, MAX(m.common) AS c,
           (MAX(m.kana) = 1 AND (NOT EXISTS (SELECT 1 FROM kanji_form f WHERE f.entry_id = m.entry_id)
             OR EXISTS (SELECT 1 FROM sense s WHERE s.entry_id = m.entry_id
                        AND instr(s.notes, 'word usually written using kana alone') > 0))) AS kana_first
    FROM (SELECT text, entry_id, common, 0 AS kana FROM kanji_form
          UNION ALL SELECT text, entry_id, common, 1 FROM kana_form) m
    GROUP BY m.text, m.entry_id)
  WINDOW w AS (PARTITION BY text ORDER BY c DESC, kana_first DESC, entry_id
               ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))
WHERE n = 1;

-- Gloss keys. A sense marked slang, archaic, vulgar, rare and the like comes
-- after every plain one (cat: 猫 before the Internet slang ぬこ), then common
-- entries, then words that stand alone before prefixes and suffixes (house:
-- 家 いえ, not け), then a sense in plain register before one marked male,
-- honorific, children's and the like (eat: 食べる before the male 喰う); a
-- humble mark counts as plain, since the dictionary marks the everyday 母 and
-- 父 so (mother: 母 before 母親).
-- Then the everyday word: how much the word is used (entry.frequency, about
-- two steps for each doubling) weighed against where the gloss stands. A
-- gloss of a later sense costs 10 and 2 for each sense down to the fourth, a
-- later gloss within its sense 5 each up to three, a katakana echo of the
-- English 8 (study: 勉強 before 修める, word: 言葉 before 言, night: 夜
-- before 夜間; run: 走る before ラン). Then the entry with more senses
-- (everyday words carry many: go: 行く before 碁), then the shorter reading,
-- then by id. An entry whose gloss only narrows a noun by age ("older
-- sister") is listed under the bare noun as well, 5 behind an exact gloss
-- (sister: 姉 before シスター). The narrowing words stay few: size words
-- would list 小指 under finger, any word at all 聖母 under mother.
CREATE TEMP TABLE marked_note (label TEXT PRIMARY KEY, out_of_use INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO marked_note VALUES ('archaism', 1), ('dated term', 1), ('obsolete term', 1), ('obscure term', 1),
  ('rare term', 1), ('slang', 1), ('Internet slang', 1), ('manga slang', 1), ('vulgar expression or word', 1),
  ('rude or X-rated term', 1), ('derogatory', 1),
  ('children''s language', 0), ('colloquialism', 0), ('female term or language', 0),
  ('honorific or respectful (sonkeigo) language', 0),
  ('jocular, humorous term', 0), ('male term or language', 0), ('poetical term', 0),
  ('polite (teineigo) language', 0), ('sensitive', 0);
CREATE TEMP TABLE narrowing_word (word TEXT PRIMARY KEY) WITHOUT ROWID;
INSERT INTO narrowing_word VALUES ('older'), ('younger'), ('elder'), ('eldest'), ('youngest');
INSERT INTO lookup_match (key, kind, entry_ids)
SELECT key, 1, ids FROM (
  SELECT key, row_number() OVER w AS n, group_concat(entry_id) OVER w AS ids FROM (
    SELECT g.key, g.entry_id, e.common, r.text AS reading,
           coalesce((SELECT MAX(m.out_of_use) + 1 FROM marked_note m
                     WHERE instr(char(10) || coalesce(ms.notes, '') || char(10),
                                 char(10) || m.label || char(10)) > 0), 0) AS mark,
           instr(coalesce(s.pos, ''), 'suffix') > 0 OR instr(coalesce(s.pos, ''), 'prefix') > 0 AS affix,
           10 * (g.rank / 1000 > 0) + 2 * min(g.rank / 1000, 3) + 5 * min(g.rank % 1000, 3)
             + 8 * (NOT EXISTS (SELECT 1 FROM kanji_form k WHERE k.entry_id = g.entry_id)
                    AND r.text GLOB '[ァ-ヺー]*' AND NOT r.text GLOB '*[^ァ-ヺー]*')
             + 5 * g.head - e.frequency AS distance,
           (SELECT count(*) FROM sense x WHERE x.entry_id = g.entry_id) AS senses
    FROM (SELECT key, entry_id, rank, 0 AS head FROM gloss_key
          UNION ALL
          SELECT substr(h.key, length(n.word) + 2), h.entry_id, min(h.rank), 1
          FROM gloss_key h JOIN narrowing_word n ON h.key GLOB n.word || ' [a-z]*'
          WHERE NOT h.key GLOB '* * *'
            AND NOT EXISTS (SELECT 1 FROM gloss_key x WHERE x.entry_id = h.entry_id
                            AND x.key = substr(h.key, length(n.word) + 2))
          GROUP BY 1, 2) g
    JOIN entry e ON e.id = g.entry_id
    LEFT JOIN kana_form r ON r.entry_id = g.entry_id AND r.idx = 0
    LEFT JOIN sense s ON s.entry_id = g.entry_id AND s.idx = 0
    LEFT JOIN sense ms ON ms.entry_id = g.entry_id AND ms.idx = g.rank / 1000)
  WINDOW w AS (PARTITION BY key ORDER BY mark = 2, common DESC, affix, mark = 1, distance, senses DESC,
               length(coalesce(reading, '')), entry_id
               ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))
WHERE n = 1;
DROP TABLE temp.marked_note;
DROP TABLE temp.narrowing_word;

INSERT INTO entry_card (entry_id, kanji, kana, glosses, pos, notes, antonyms, see_also, source)
SELECT e.id, coalesce(k.list, ''), coalesce(r.list, ''), coalesce(s.glosses, ''), coalesce(s.pos, ''),
       coalesce(s.notes, ''), coalesce(s.antonyms, ''), coalesce(s.see_also, ''),
       (SELECT CASE WHEN instr(x.sources, char(10)) > 0 THEN substr(x.sources, 1, instr(x.sources, char(10)) - 1)
                    ELSE x.sources END
        FROM sense x WHERE x.entry_id = e.id AND x.sources <> '' ORDER BY x.idx LIMIT 1)
FROM entry e
LEFT JOIN (
  SELECT entry_id, list FROM (
    SELECT entry_id, row_number() OVER w AS n, group_concat(text, char(10)) OVER w AS list FROM kanji_form
    WINDOW w AS (PARTITION BY entry_id ORDER BY idx ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))
  WHERE n = 1) k ON k.entry_id = e.id
LEFT JOIN (
  SELECT entry_id, list FROM (
    SELECT entry_id, row_number() OVER w AS n, group_concat(text, char(10)) OVER w AS list FROM kana_form
    WINDOW w AS (PARTITION BY entry_id ORDER BY idx ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))
  WHERE n = 1) r ON r.entry_id = e.id
LEFT JOIN (
  SELECT entry_id, glosses, pos, notes, antonyms, see_also FROM (
    SELECT entry_id, row_number() OVER w AS n,
           group_concat(nullif(glosses, ''), char(10)) OVER w AS glosses,
           group_concat(nullif(pos, ''), char(10)) OVER w AS pos,
           group_concat(nullif(notes, ''), char(10)) OVER w AS notes,
           group_concat(nullif(antonyms, ''), char(10)) OVER w AS antonyms,
           group_concat(nullif(see_also, ''), char(10)) OVER w AS see_also
    FROM sense
    WINDOW w AS (PARTITION BY entry_id ORDER BY idx ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))
  WHERE n = 1) s ON s.entry_id = e.id;

-- Cards kept for keys of four or more entries. A card holding a separator
-- does not split as it should, and the reader then reads it from entry_card.
CREATE TEMP TABLE heavy_key AS
  SELECT key, kind FROM lookup_match
  WHERE length(entry_ids) - length(replace(entry_ids, ',', '')) >= 3 ORDER BY key, kind;
CREATE UNIQUE INDEX temp.heavy_key_by_key ON heavy_key(key, kind);
INSERT INTO kept_cards (id, cards)
SELECT h.rowid, (
  SELECT list FROM (
    SELECT row_number() OVER w AS n, group_concat(card, char(30)) OVER w AS list FROM (
      SELECT CAST(j.key AS INTEGER) AS place,
             c.kanji || char(31) || c.kana || char(31) || c.glosses || char(31) || c.pos || char(31) || c.notes
             || char(31) || c.antonyms || char(31) || c.see_also || char(31) || coalesce('=' || c.source, '') AS card
      FROM json_each('[' || m.entry_ids || ']') j JOIN entry_card c ON c.entry_id = j.value)
    WINDOW w AS (ORDER BY place ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))
  WHERE n = 1)
FROM heavy_key h JOIN lookup_match m ON m.key = h.key AND m.kind = h.kind;
UPDATE lookup_match SET cards_id = (
  SELECT h.rowid FROM heavy_key h WHERE h.key = lookup_match.key AND h.kind = lookup_match.kind);
DROP TABLE temp.heavy_key;
