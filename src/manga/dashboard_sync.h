#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>
#include <optional>

#include "core/config.h"
#include "stores/batch_archive.h"

// Upload of a finished batch job to the user's dashboard: the job's metadata
// in one request, then each archived page (badged image and text blocks) in
// one request each. Blocks on the network; meant for the job worker's
// thread. Failures never throw: they are logged (category
// "sorvane2.dashboard_sync") and turned into results.
namespace sorvane::manga::dashboard_sync {

inline constexpr double kTimeoutSeconds = 10.0;

struct PagesResult {
    int succeeded = 0;
    int total = 0;
    // A stop cut the upload short: the pages after it were not sent.
    bool stopped = false;
    bool operator==(const PagesResult&) const = default;
};

// True when the caller wants the upload to end; asked before each request
// and while it waits.
using StopRequested = std::function<bool()>;

// Absent when the address or the token is empty (no request); true when the
// dashboard confirmed the upload; false also when `stop` cut it short.
std::optional<bool> sync_job(const core::Config& cfg, const stores::batch_archive::BatchJob& job,
                             const StopRequested& stop = {});

// Absent when not configured (the archive is not read); else how many of the
// job's archived pages the dashboard confirmed, of how many. `stop` is asked
// before each page and cuts the page in flight short; a stopped upload is
// logged with how far it got. An archive error reaches the caller.
std::optional<PagesResult> sync_pages(const core::Config& cfg, const stores::batch_archive::BatchJob& job,
                                      const StopRequested& stop = {});

namespace detail {
// The image as PNG, Qt's writer with its defaults.
QByteArray image_to_png_bytes(const QImage& image);
}  // namespace detail

}  // namespace sorvane::manga::dashboard_sync
