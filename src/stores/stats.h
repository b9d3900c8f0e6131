#pragma once

#include <QDateTime>
#include <functional>

// Usage figures, computed on demand from the stores: words looked up, words
// saved, sentences translated or heard, and minutes of live audio
// translation. Windows roll back from the moment of the request (a day is
// 24 hours), not from calendar days. Nothing is stored or cached.
namespace sorvane::stores::stats {

// One figure over the four windows. Counts are whole numbers; minutes keep
// their fraction.
struct MetricStats {
    double day;
    double week;   // 7 days
    double month;  // 30 days
    double total;  // all rows ever stored
};

struct StatsSnapshot {
    MetricStats words_seen;            // logged look-ups, repeats included
    MetricStats words_saved;           // saved-word rows
    MetricStats sentences_translated;  // translation history plus voice history
    MetricStats live_audio_minutes;    // by session start; a session counts whole
};

// Reads the five stores it draws on (creating their files when missing); a
// store error passes on and no partial snapshot is returned.
StatsSnapshot snapshot();
// The same with the current time taken from `utc_now`, read anew for every
// cut-off.
StatsSnapshot snapshot(const std::function<QDateTime()>& utc_now);

}  // namespace sorvane::stores::stats
