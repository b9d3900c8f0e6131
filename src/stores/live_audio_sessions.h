#pragma once

#include <QString>

// When each live audio translation session started and how long it ran, in
// live_audio_sessions.sqlite3 of the data folder: the source of listening
// minutes. Rows are only ever added, one per session when it stops.
namespace sorvane::stores::live_audio_sessions {

// LIVE_AUDIO_SESSIONS_DB_PATH
QString live_audio_sessions_db_path();

// Stores both values as given: neither the time's form nor the duration's
// sign or size is checked.
void log_session(const QString& started_at_iso, double duration_seconds);
// Minutes of the sessions that started at or after `since_iso`, each counted
// whole however far it ran past or before the bound; 0.0 when none.
double total_minutes_since(const QString& since_iso);
// Minutes of every session; 0.0 when none.
double total_minutes();

}  // namespace sorvane::stores::live_audio_sessions
