#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// The voice history: one row per recognised utterance of live audio
// translation, its translation filled in once it arrives, in
// voice_history.sqlite3 of the data folder. Times render with the history
// module's format_timestamp / format_timestamp_full.
namespace sorvane::stores::voice_history {

struct VoiceHistoryEntry {
    qint64 id;
    QString timestamp;
    QString source_text;
    QString translation;
};

// Stores the utterance with an empty translation and the current time;
// returns its id, which also serves as the utterance id on screen.
qint64 add_entry(const QString& source_text);
// Sets the translation of that row; an id with no row changes nothing.
void update_translation(qint64 entry_id, const QString& translation);
// Newest first (by id). A negative limit lists every row.
std::vector<VoiceHistoryEntry> recent(int limit = 500);
// Rows whose utterance or translation contains `query` (LIKE rules), newest first.
std::vector<VoiceHistoryEntry> search(const QString& query, int limit = 500);
void clear();
qint64 count_total();
qint64 count_since(const QString& since_iso);

}  // namespace sorvane::stores::voice_history
