-- Layout of data/dict/jamdict.db. The importer creates it from this file and
-- the tests build their small fixtures from it, so both always agree.
-- Lists inside a column are stored as their items joined with a newline;
-- an empty column is an empty list.

PRAGMA user_version = 1;

CREATE TABLE meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;

-- One dictionary entry. Entries are numbered in the order lookups return them
-- once the other ordering rules (common forms first) are equal.
CREATE TABLE entry (
  id     INTEGER PRIMARY KEY,
  common INTEGER NOT NULL DEFAULT 0
);

-- Headwords written with kanji, and kana forms (readings), each in the
-- entry's own order: idx 0 is the first form.
CREATE TABLE kanji_form (
  entry_id INTEGER NOT NULL REFERENCES entry(id),
  idx      INTEGER NOT NULL,
  text     TEXT NOT NULL,
  common   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (entry_id, idx)
) WITHOUT ROWID;
CREATE INDEX kanji_form_by_text ON kanji_form(text, entry_id, common);

CREATE TABLE kana_form (
  entry_id INTEGER NOT NULL REFERENCES entry(id),
  idx      INTEGER NOT NULL,
  text     TEXT NOT NULL,
  common   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (entry_id, idx)
) WITHOUT ROWID;
CREATE INDEX kana_form_by_text ON kana_form(text, entry_id, common);

-- The senses of an entry in order. sources holds the loan-word source
-- language codes in order; antonyms and see_also hold raw references of the
-- form word・reading・sense-number.
CREATE TABLE sense (
  entry_id INTEGER NOT NULL REFERENCES entry(id),
  idx      INTEGER NOT NULL,
  glosses  TEXT NOT NULL DEFAULT '',
  pos      TEXT NOT NULL DEFAULT '',
  notes    TEXT NOT NULL DEFAULT '',
  antonyms TEXT NOT NULL DEFAULT '',
  see_also TEXT NOT NULL DEFAULT '',
  sources  TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (entry_id, idx)
) WITHOUT ROWID;

-- English search: each gloss folded to a key (lower case, parenthesised
-- remarks and a leading "to " dropped). rank is the gloss's place in the
-- entry, lower first.
CREATE TABLE gloss_key (
  key      TEXT NOT NULL,
  entry_id INTEGER NOT NULL REFERENCES entry(id),
  rank     INTEGER NOT NULL,
  PRIMARY KEY (key, entry_id)
) WITHOUT ROWID;

-- Kanji records; the reading lists run over every reading group in order.
CREATE TABLE character (
  literal      TEXT PRIMARY KEY,
  grade        INTEGER,
  meanings     TEXT NOT NULL DEFAULT '',
  on_readings  TEXT NOT NULL DEFAULT '',
  kun_readings TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;

-- Radicals in the radical data's own order (idx), and which kanji hold them.
CREATE TABLE radical (
  radical TEXT PRIMARY KEY,
  idx     INTEGER NOT NULL UNIQUE,
  strokes INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE radical_kanji (
  radical TEXT NOT NULL REFERENCES radical(radical),
  kanji   TEXT NOT NULL,
  PRIMARY KEY (radical, kanji)
) WITHOUT ROWID;
CREATE INDEX radical_kanji_by_kanji ON radical_kanji(kanji, radical);
