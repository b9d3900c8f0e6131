#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "core/replaceable.h"

// What stands between the OCR front end and the manga OCR model: the model
// hub's local cache with its process-wide settings, the runner that loads
// and runs the model, and the shared model state.
namespace sorvane::recognition {

// A loaded manga OCR model. read() must allow calls from several threads at
// once; it throws on failure.
class MangaOcrModel {
public:
    virtual ~MangaOcrModel() = default;
    // The text of one RGB image already cropped to a line or bubble, exactly
    // as the model gives it.
    virtual QString read(const QImage& image) = 0;
};

// The model hub's local cache and its process-wide settings. Thread-safe.
class ModelHub {
public:
    // What the cache answers for one file of a repository.
    struct CacheAnswer {
        enum class Kind { NoValue, Path, OtherMarker };
        Kind kind = Kind::NoValue;
        QString path;  // for Kind::Path
    };

    virtual ~ModelHub() = default;

    // A Path answer when the file resolves to a real, readable file in the
    // cache; OtherMarker when the cache recorded the file some other way.
    virtual CacheAnswer try_to_load_from_cache(const QString& repo_id, const QString& filename) = 0;

    // Files land in the cache as real copies instead of symbolic links.
    virtual bool disable_symlinks() const = 0;
    virtual void set_disable_symlinks(bool value) = 0;
    // No network access: the cache alone is used.
    virtual bool offline() const = 0;
    virtual void set_offline(bool value) = 0;
    // The hub cache folder.
    virtual QString cache_dir() const = 0;
};

// The runner that loads the manga OCR model. create() loads the model
// through `hub`, honouring its offline and symbolic-link settings at that
// moment; it throws on failure.
class MangaOcrRunner {
public:
    virtual ~MangaOcrRunner() = default;
    virtual std::shared_ptr<MangaOcrModel> create(ModelHub& hub) = 0;
};

// The hub cache on disk: its folder is HF_HUB_CACHE, else HF_HOME's "hub"
// folder, else the user's cache folder; the initial settings come from
// HF_HUB_OFFLINE and HF_HUB_DISABLE_SYMLINKS.
std::shared_ptr<ModelHub> make_platform_model_hub();

// A hub cache in `cache_dir` with the given settings.
std::shared_ptr<ModelHub> make_file_model_hub(const QString& cache_dir, bool offline = false,
                                              bool disable_symlinks = false);

// The runner of this platform; throws when there is none.
std::shared_ptr<MangaOcrRunner> make_platform_manga_ocr_runner();

using ModelHubFactory = std::function<std::shared_ptr<ModelHub>()>;
using MangaOcrRunnerFactory = std::function<std::shared_ptr<MangaOcrRunner>()>;
using PauseFunction = std::function<void(std::chrono::milliseconds)>;

// The hub in use, bound on first call for the rest of the process (a failed
// binding throws and is tried again next time).
std::shared_ptr<ModelHub> model_hub();

// What makes the hub and the runner the loading uses: the platform's own,
// unless a test replaced them (replacing drops what was bound). A runner put
// in place is declared to core::set_engine_component.
core::Replaceable<ModelHubFactory>& model_hubs();
core::Replaceable<MangaOcrRunnerFactory>& manga_ocr_runners();

// Test seam: the pause between load attempts; an empty value sleeps.
void set_manga_load_pause(PauseFunction pause);

namespace detail {

// The shared manga OCR model. Every field but `ready` changes only under
// `lock`; `ready` mirrors whether `instance` holds a model, so readiness is
// known without waiting behind a load.
struct MangaOcrState {
    std::mutex lock;
    std::shared_ptr<MangaOcrModel> instance;
    std::atomic<bool> ready{false};
    double last_used_at = 0.0;  // seconds on the monotonic clock
    int in_use = 0;             // recognitions running on the model

    // Call with `lock` held.
    void set_instance(std::shared_ptr<MangaOcrModel> model) {
        instance = std::move(model);
        ready.store(instance != nullptr, std::memory_order_release);
    }
};

MangaOcrState& manga_ocr_state();

// Seconds on the process's monotonic clock: when the models were last
// handed out, and when idle unloading looks at them.
double monotonic_seconds();

// Test seam: replaces the clock behind monotonic_seconds(); null restores
// the steady clock.
using MonotonicClock = double (*)();
void set_monotonic_clock(MonotonicClock clock);

}  // namespace detail

}  // namespace sorvane::recognition
