// The manga OCR model behind the OCR front end, and the whole-page scan.
#include "recognition/manga_ocr.h"

#include "core/addons.h"
#include "core/process_state.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <stdexcept>
#include <thread>

#include "recognition/manga_detector.h"
#include "recognition/ocr.h"

namespace sorvane::recognition {

namespace {

const QString kComplete = QStringLiteral("complete");
const QString kPartial = QStringLiteral("partial");
const QString kMissing = QStringLiteral("missing");

constexpr int kLoadAttempts = 2;
constexpr std::chrono::milliseconds kRetryPause{1500};

// The pause between load attempts.
struct Bindings {
    std::mutex mutex;
    PauseFunction pause;
};

Bindings& bindings() {
    static Bindings b;
    return b;
}

// Bound on first success; a failed binding is tried again on the next call.
std::shared_ptr<MangaOcrRunner> manga_ocr_runner() {
    std::shared_ptr<MangaOcrRunner> runner = manga_ocr_runners().bind();
    if (!runner) throw std::runtime_error("no manga OCR runner was provided");
    return runner;
}

void pause_before_retry() {
    PauseFunction pause;
    {
        Bindings& b = bindings();
        std::lock_guard lock(b.mutex);
        pause = b.pause;
    }
    if (pause)
        pause(kRetryPause);
    else
        std::this_thread::sleep_for(kRetryPause);
}

QString python_bool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Puts the hub's offline setting back however the load ends.
class OfflineRestore {
public:
    OfflineRestore(ModelHub& hub, bool value) : hub_(hub), value_(value) {}
    ~OfflineRestore() { hub_.set_offline(value_); }
    OfflineRestore(const OfflineRestore&) = delete;
    OfflineRestore& operator=(const OfflineRestore&) = delete;

private:
    ModelHub& hub_;
    bool value_;
};

// Loads the model into `state`. Call with state.lock held.
void load_manga_ocr(detail::MangaOcrState& state) {
    std::shared_ptr<MangaOcrRunner> runner;
    try {
        runner = manga_ocr_runner();
    } catch (const std::exception&) {
        std::throw_with_nested(OcrEngineMissingError(
            core::has_engine_component(QString::fromLatin1(core::MANGA_OCR_ENGINE))
                ? QStringLiteral("manga-ocr isn't installed.")
                : core::engine_unavailable_text(QString::fromLatin1(core::MANGA_OCR_ENGINE))));
    }

    const std::shared_ptr<ModelHub> hub = model_hub();
    // From the first load on, downloads land as real copies: links in the
    // cache have been seen not to resolve.
    hub->set_disable_symlinks(true);

    // The state is not asked again after clearing: the load below then
    // downloads afresh.
    const QString cache_state = detail::manga_model_cache_state();
    if (cache_state == kPartial) detail::clear_manga_model_cache();

    OfflineRestore restore(*hub, hub->offline());
    // A complete cache loads without any network access.
    if (cache_state == kComplete) hub->set_offline(true);

    std::exception_ptr last_failure;
    QString last_text;
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        try {
            std::shared_ptr<MangaOcrModel> model = runner->create(*hub);
            if (!model) throw std::runtime_error("the runner returned no model");
            state.set_instance(std::move(model));
            return;
        } catch (const std::exception& e) {
            last_failure = std::current_exception();
            last_text = QString::fromUtf8(e.what());
        }
        if (attempt + 1 < kLoadAttempts) pause_before_retry();
    }

    const QString message =
        QStringLiteral("%1\n\n[diagnostic: cache_state=%2, offline_mode_during_load=%3, cache_dir=%4]")
            .arg(last_text, cache_state, python_bool(hub->offline()), hub->cache_dir());
    try {
        std::rethrow_exception(last_failure);
    } catch (...) {
        std::throw_with_nested(OcrError(message));
    }
}

}  // namespace

std::shared_ptr<ModelHub> model_hub() {
    std::shared_ptr<ModelHub> hub = model_hubs().bind();
    if (!hub) throw std::runtime_error("no model hub was provided");
    return hub;
}

core::Replaceable<ModelHubFactory>& model_hubs() {
    static core::Replaceable<ModelHubFactory> hubs(make_platform_model_hub);
    return hubs;
}

core::Replaceable<MangaOcrRunnerFactory>& manga_ocr_runners() {
    static core::Replaceable<MangaOcrRunnerFactory> runners(make_platform_manga_ocr_runner, [](bool replaced) {
        core::set_engine_component(QString::fromLatin1(core::MANGA_OCR_ENGINE), replaced);
    });
    return runners;
}

void set_manga_load_pause(PauseFunction pause) {
    Bindings& b = bindings();
    std::lock_guard lock(b.mutex);
    b.pause = std::move(pause);
}

namespace detail {

MangaOcrState& manga_ocr_state() {
    static MangaOcrState state;
    return state;
}

namespace {
std::atomic<MonotonicClock> monotonic_clock{nullptr};
}  // namespace

double monotonic_seconds() {
    if (const MonotonicClock clock = monotonic_clock.load(std::memory_order_acquire)) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void set_monotonic_clock(MonotonicClock clock) { monotonic_clock.store(clock, std::memory_order_release); }

QStringList manga_ocr_required_files() {
    return {QStringLiteral("config.json"),           QStringLiteral("preprocessor_config.json"),
            QStringLiteral("pytorch_model.bin"),     QStringLiteral("special_tokens_map.json"),
            QStringLiteral("tokenizer_config.json"), QStringLiteral("vocab.txt")};
}

QString manga_model_cache_state() {
    // Each file is looked up through its link to a real file: a folder
    // listing would count links that do not resolve.
    try {
        const std::shared_ptr<ModelHub> hub = model_hub();
        bool all_paths = true, any_answer = false;
        for (const QString& name : manga_ocr_required_files()) {
            const ModelHub::CacheAnswer answer = hub->try_to_load_from_cache(QString(MANGA_OCR_REPO_ID), name);
            all_paths = all_paths && answer.kind == ModelHub::CacheAnswer::Kind::Path;
            any_answer = any_answer || answer.kind != ModelHub::CacheAnswer::Kind::NoValue;
        }
        if (all_paths) return kComplete;
        return any_answer ? kPartial : kMissing;
    } catch (...) {
        // An unreadable cache falls through to a normal online load.
        return kMissing;
    }
}

void clear_manga_model_cache() {
    try {
        QString folder_name = QString(MANGA_OCR_REPO_ID);
        folder_name.replace(QLatin1Char('/'), QStringLiteral("--"));
        const QString folder = QDir(model_hub()->cache_dir()).filePath(QStringLiteral("models--") + folder_name);
        const QFileInfo info(folder);
        // A link in place of the folder is left alone, and removeRecursively
        // unlinks links inside instead of following them. It goes on past
        // entries it cannot delete.
        if (info.isSymLink() || !info.isDir()) return;
        QDir(folder).removeRecursively();
    } catch (...) {
        // Best effort: the load that follows copes with what stayed.
    }
}

std::shared_ptr<MangaOcrModel> get_manga_ocr() {
    MangaOcrState& state = manga_ocr_state();
    std::lock_guard lock(state.lock);
    if (!state.instance) load_manga_ocr(state);
    state.last_used_at = monotonic_seconds();
    return state.instance;
}

}  // namespace detail

bool is_manga_detector_installed() { return is_available(); }

bool is_manga_ready() { return detail::manga_ocr_state().ready.load(std::memory_order_acquire); }

QString recognize_manga(const QImage& image) {
    const std::shared_ptr<MangaOcrModel> model = detail::get_manga_ocr();
    detail::MangaOcrState& state = detail::manga_ocr_state();
    {
        std::lock_guard lock(state.lock);
        ++state.in_use;
    }
    // The recognition runs outside the lock; the count keeps idle unloading
    // away from a model at work.
    struct InUse {
        detail::MangaOcrState& state;
        ~InUse() {
            std::lock_guard lock(state.lock);
            --state.in_use;
        }
    } in_use{state};
    return model->read(image);
}

QList<OcrLine> scan_lines_manga(const QImage& page) {
    QList<DetectedBlock> blocks;
    try {
        blocks = detect_blocks(page);
    } catch (const DetectorError& e) {
        std::throw_with_nested(OcrError(e.message()));
    }
    // Load before the first line, also for a page without text, so a model
    // that cannot load is reported.
    detail::get_manga_ocr();

    QList<OcrLine> result;
    for (const DetectedBlock& block : blocks) {
        OcrLine out;
        for (const DetectedLine& line : block.lines) {
            const QRect rect(line.rect.x0, line.rect.y0, line.rect.width(), line.rect.height());
            QString text;
            try {
                text = recognize_manga(line.crop).trimmed();
            } catch (const OcrError&) {
                continue;  // one unreadable line does not cost the bubble
            }
            if (text.isEmpty()) continue;
            out.units.append({text, rect});
            out.text += text;
        }
        if (!out.text.isEmpty()) result.append(std::move(out));
    }
    return result;
}

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    {
        Bindings& b = bindings();
        std::lock_guard lock(b.mutex);
        b.pause = {};
    }
    detail::set_monotonic_clock(nullptr);
});
}  // namespace

}  // namespace sorvane::recognition
