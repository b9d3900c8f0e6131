// Loading the recognition models in the background after start, and
// dropping them again when they have not been used for a while.
#include <mutex>

#include "recognition/manga_ocr.h"
#include "recognition/ocr.h"
#include "recognition/paddle_ocr.h"
#include "recognition/system_ocr.h"

namespace sorvane::recognition {

void MangaOcrPreloadWorker::work() {
    try {
        detail::get_manga_ocr();
    } catch (const OcrError&) {
        // Not installed or not loadable: the next real use reports it.
    }
    // Any other error leaves work() and goes to the error log.
}

void PaddleOcrPreloadWorker::work() {
    detail::PaddleOcrState& state = detail::paddle_ocr_state();
    std::lock_guard lock(state.lock);
    try {
        detail::get_paddle_ocr(PADDLE);  // the fast preset is never preloaded
    } catch (const OcrError&) {
        // The add-on is missing: nothing to load.
    }
}

void unload_idle(double idle_after_seconds) {
    // The system engine keeps its own times; nothing is bound for it here.
    if (const std::shared_ptr<SystemOcrEngine> engine = bound_system_ocr()) engine->release_idle(idle_after_seconds);

    // Both caches are judged against the same moment.
    const double now = detail::monotonic_seconds();

    {
        // A busy lock means a load, or a recognition counting itself in or
        // out: the model is left for the next call.
        detail::MangaOcrState& manga = detail::manga_ocr_state();
        std::unique_lock lock(manga.lock, std::try_to_lock);
        if (lock.owns_lock() && manga.instance && manga.in_use == 0 && now - manga.last_used_at >= idle_after_seconds) {
            // Recognitions that still hold a share finish on it.
            manga.set_instance(nullptr);
        }
    }

    {
        // A busy lock means a scan, a load or the preload: no preset is
        // dropped then, not even an idle one.
        detail::PaddleOcrState& paddle = detail::paddle_ocr_state();
        std::unique_lock lock(paddle.lock, std::try_to_lock);
        if (!lock.owns_lock() || paddle.instances.empty()) return;
        QStringList idle;
        for (const auto& [variant, last_used] : paddle.last_used_at)
            if (now - last_used >= idle_after_seconds) idle.append(variant);
        // Each engine is destroyed as it leaves the cache.
        for (const QString& variant : idle) paddle.remove(variant);
    }
}

}  // namespace sorvane::recognition
