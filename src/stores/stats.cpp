/*
 * Builds usage figures by running the same four counts, three rolling windows and a total, for
 * each metric. The snapshot overload without arguments supplies the system clock to the other,
 * which fills the metrics in turn through metric(). Counts are separate store calls, so one
 * snapshot can span several moments.
 */
#include "stores/stats.h"

#include "core/time_util.h"
#include "stores/history.h"
#include "stores/live_audio_sessions.h"
#include "stores/voice_history.h"
#include "stores/word_seen.h"
#include "stores/words.h"

namespace sorvane::stores::stats {
namespace {

using CountSince = std::function<double(const QString&)>;
using CountTotal = std::function<double()>;

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// The cut-off `days` whole days before now, in the stores' time form.
QString iso_ago(const std::function<QDateTime()>& utc_now, int days) {
    // Fixed seconds on a UTC time keep daylight saving out: 7 days is 604800 seconds back.
    return core::iso_utc(utc_now().toUTC().addSecs(-kSecondsPerDay * days));
}

MetricStats metric(const std::function<QDateTime()>& utc_now, const CountSince& count_since,
                   const CountTotal& count_total) {
    MetricStats m{};
    // In field order, each cut-off taken right before its count.
    m.day = count_since(iso_ago(utc_now, 1));
    // Windows overlap: a row two days old misses day but counts in week, month and total.
    m.week = count_since(iso_ago(utc_now, 7));
    m.month = count_since(iso_ago(utc_now, 30));
    m.total = count_total();
    return m;
}

double sentences_since(const QString& since_iso) {
    // The named local fixes the order of the two reads; operands of + may be evaluated in either
    // order.
    const qint64 translated = history::count_since(since_iso);
    return double(translated + voice_history::count_since(since_iso));
}

double sentences_total() {
    const qint64 translated = history::count_total();
    return double(translated + voice_history::count_total());
}

}  // namespace

StatsSnapshot snapshot() {
    return snapshot([] { return QDateTime::currentDateTimeUtc(); });
}

StatsSnapshot snapshot(const std::function<QDateTime()>& utc_now) {
    StatsSnapshot s{};
    // The casts let whole counts share CountSince and CountTotal with fractional minutes.
    s.words_seen = metric(
        utc_now, [](const QString& since) { return double(word_seen::seen_since(since)); },
        [] { return double(word_seen::seen_total()); });
    s.words_saved = metric(
        utc_now, [](const QString& since) { return double(words::count_since(since)); },
        [] { return double(words::count_total()); });
    s.sentences_translated = metric(utc_now, sentences_since, sentences_total);
    s.live_audio_minutes =
        metric(utc_now, live_audio_sessions::total_minutes_since, live_audio_sessions::total_minutes);
    return s;
}

}  // namespace sorvane::stores::stats
