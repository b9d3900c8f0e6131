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
-- once the other ordering rules (common forms first) are equal. frequency
-- tells how much the word is used, higher more (0 when unknown); the
-- importer says how it is found.
CREATE TABLE entry (
  id        INTEGER PRIMARY KEY,
  common    INTEGER NOT NULL DEFAULT 0,
  frequency INTEGER NOT NULL DEFAULT 0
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

-- Lookup tables derived from the ones above by dictionary-lookup.sql, so a
-- lookup reads one row for its matches and one row per entry.
-- lookup_match: the entries under a form's text (kind 0) or a gloss key
-- (kind 1), as ids joined with commas in the order lookups return them. A key
-- with four or more entries also keeps their cards in kept_cards (cards_id),
-- in the same order, so they are read together: each card is its entry_card
-- columns from kanji to see_also joined with char(31), then '=' and the
-- source when there is one; cards are joined with char(30).
CREATE TABLE lookup_match (
  key       TEXT NOT NULL,
  kind      INTEGER NOT NULL,
  entry_ids TEXT NOT NULL,
  cards_id  INTEGER REFERENCES kept_cards(id),
  PRIMARY KEY (key, kind)
) WITHOUT ROWID;

CREATE TABLE kept_cards (
  id    INTEGER PRIMARY KEY,
  cards TEXT NOT NULL
);

-- Each entry's forms, and its senses' lists run together sense by sense
-- (empty columns skipped); source is the first loan-word source code of the
-- first sense that has one, NULL when none has.
CREATE TABLE entry_card (
  entry_id INTEGER PRIMARY KEY,
  kanji    TEXT NOT NULL,
  kana     TEXT NOT NULL,
  glosses  TEXT NOT NULL,
  pos      TEXT NOT NULL,
  notes    TEXT NOT NULL,
  antonyms TEXT NOT NULL,
  see_also TEXT NOT NULL,
  source   TEXT
);
