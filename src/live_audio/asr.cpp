#include "live_audio/asr.h"

#include "core/process_state.h"
#include <QDir>
#include <QFileInfo>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/addons.h"
#include "recognition/manga_ocr.h"

namespace sorvane::live_audio {

namespace {

using ModelKey = std::pair<QString, QString>;  // (size, device)

const QString kCpu = QStringLiteral("cpu");
const QString kCuda = QStringLiteral("cuda");
const QString kModelFile = QStringLiteral("model.bin");

// The process-wide engine state; every field changes only under `lock`,
// which nothing done while holding it takes again.
struct EngineState {
    std::mutex lock;
    std::map<ModelKey, std::shared_ptr<WhisperModel>> instances;
    std::map<ModelKey, double> last_used_at;
    std::map<ModelKey, int> in_use;  // an entry only while a transcription runs
    bool cuda_dll_path_prepared = false;
    QStringList cuda_library_dirs;
};

EngineState& engine() {
    static EngineState state;
    return state;
}

// Kept apart from the engine lock: asking whether the runner is there never
// waits behind a model load.
struct RunnerBinding {
    std::mutex mutex;
    std::shared_ptr<WhisperRunner> runner;
};

RunnerBinding& runner_binding() {
    static RunnerBinding binding;
    return binding;
}

std::shared_ptr<WhisperRunner> whisper_runner() {
    RunnerBinding& b = runner_binding();
    std::lock_guard lock(b.mutex);
    if (!b.runner) b.runner = make_platform_whisper_runner();
    return b.runner;
}

// The CUDA libraries of the GPU add-on sit in nvidia/<library>/lib inside
// an add-on's package folder, on no search path of their own. Their full
// paths go to the runner; the environment is left alone, since the running
// process would not re-read it and other threads may be reading it.
// Call with the engine lock held.
void prepare_cuda_dll_path(EngineState& state) {
    if (state.cuda_dll_path_prepared) return;
    state.cuda_dll_path_prepared = true;  // once per process, whatever the outcome
    for (const auto& [key, addon] : core::ADDONS) {
        const QString site = core::site_dir(key);
        if (site.isEmpty()) continue;  // nothing installed for it
        const QDir root(QDir(site).filePath(QStringLiteral("nvidia")));
        if (!root.exists()) continue;
        for (const QString& library : {QStringLiteral("cublas"), QStringLiteral("cudnn")}) {
            const QFileInfo lib(root.filePath(library + QStringLiteral("/lib")));
            if (lib.isDir()) state.cuda_library_dirs.append(lib.canonicalFilePath());
        }
    }
}

QString text_of(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

void set_whisper_runner(std::shared_ptr<WhisperRunner> runner) {
    RunnerBinding& b = runner_binding();
    std::lock_guard lock(b.mutex);
    // The runner bound here is what the speech add-ons' files serve.
    core::set_engine_component(QString::fromLatin1(core::SPEECH_ENGINE), runner != nullptr);
    b.runner = std::move(runner);
}

bool is_installed() {
    try {
        return whisper_runner()->available();
    } catch (...) {
        return false;
    }
}

bool is_model_cached(const QString& model_size) {
    try {
        const std::shared_ptr<WhisperRunner> runner = whisper_runner();
        if (!runner->available()) return false;
        const std::optional<QString> repository = runner->repository_for(model_size);
        if (!repository) return false;
        // A marker that records the file as absent is no copy of it.
        return recognition::model_hub()->try_to_load_from_cache(*repository, kModelFile).kind ==
               recognition::ModelHub::CacheAnswer::Kind::Path;
    } catch (...) {
        return false;
    }
}

void unload_idle(double idle_after_seconds) {
    EngineState& s = engine();
    std::vector<std::shared_ptr<WhisperModel>> dropped;
    {
        // A held lock means a load or a count change: skip this cycle
        // rather than hold up the caller (the GUI thread).
        std::unique_lock lock(s.lock, std::try_to_lock);
        if (!lock.owns_lock()) return;
        const double now = recognition::detail::monotonic_seconds();
        for (auto it = s.last_used_at.begin(); it != s.last_used_at.end();) {
            const auto running = s.in_use.find(it->first);
            const bool busy = running != s.in_use.end() && running->second > 0;
            if (busy || now - it->second < idle_after_seconds) {
                ++it;
                continue;
            }
            if (const auto model = s.instances.find(it->first); model != s.instances.end()) {
                dropped.push_back(std::move(model->second));
                s.instances.erase(model);
            }
            it = s.last_used_at.erase(it);
        }
    }
    // The dropped models are freed here, unless a transcription still holds
    // one; then it goes when that transcription ends.
    dropped.clear();
}

std::vector<TranscriptSegment> transcribe_segment(std::span<const float> audio, const core::Config& cfg) {
    return detail::run_transcribe(audio, cfg, detail::segment_options());
}

std::vector<TranscriptSegment> transcribe_window(std::span<const float> audio, const core::Config& cfg) {
    return detail::run_transcribe(audio, cfg, detail::window_options());
}

namespace detail {

DecodeOptions segment_options() { return DecodeOptions{}; }

DecodeOptions window_options() {
    DecodeOptions options;
    options.beam_size = 1;
    options.best_of = 1;
    // The window is already anchored to speech, and priming a re-decode of
    // the same growing audio with its own unfinished text makes it repeat.
    options.vad_filter = false;
    options.condition_on_previous_text = false;
    return options;
}

QString compute_type_for(const QString& device) {
    return device == kCpu ? QStringLiteral("int8") : QStringLiteral("float16");
}

std::shared_ptr<WhisperModel> get_model(const QString& model_size, const QString& device) {
    const ModelKey key{model_size, device};
    EngineState& s = engine();
    // Held through the load, so one key loads once and loads run one at a
    // time; the others wait and then find the model cached.
    std::lock_guard lock(s.lock);
    auto it = s.instances.find(key);
    if (it == s.instances.end()) {
        const std::shared_ptr<WhisperRunner> runner = whisper_runner();
        if (!runner->available()) {
            const QString engine = QString::fromLatin1(core::SPEECH_ENGINE);
            // Settings can install only what this build has a component for.
            throw AsrError(core::has_engine_component(engine)
                               ? runner->name() +
                                     QStringLiteral(" isn't installed yet — install it from Settings > Live Audio.")
                               : core::engine_unavailable_text(engine));
        }
        ModelLoad request{model_size, device, compute_type_for(device), {}};
        if (device == kCuda) {
            prepare_cuda_dll_path(s);
            request.library_dirs = s.cuda_library_dirs;
        }
        std::shared_ptr<WhisperModel> model;
        try {
            model = runner->load(request);
            if (!model) throw std::runtime_error("the runner returned no model");
        } catch (const std::exception& e) {
            // Nothing is stored: the next call tries again.
            std::throw_with_nested(AsrError(QStringLiteral("Could not load the Whisper model: ") + text_of(e)));
        }
        it = s.instances.emplace(key, std::move(model)).first;
    }
    s.last_used_at[key] = recognition::detail::monotonic_seconds();
    return it->second;
}

std::vector<TranscriptSegment> run_transcribe(std::span<const float> audio, const core::Config& cfg,
                                              const DecodeOptions& options) {
    // Read at every call, so a changed size or device counts from the next one.
    const ModelKey key{cfg.live_audio_model_size, cfg.live_audio_device};
    // Our own share keeps the model alive even if it leaves the cache.
    const std::shared_ptr<WhisperModel> model = get_model(key.first, key.second);

    EngineState& s = engine();
    {
        std::lock_guard lock(s.lock);
        ++s.in_use[key];
    }
    struct GiveBack {
        EngineState& s;
        const ModelKey& key;
        ~GiveBack() {
            std::lock_guard lock(s.lock);
            const auto it = s.in_use.find(key);
            if (it != s.in_use.end() && --it->second <= 0) s.in_use.erase(it);
        }
    } give_back{s, key};

    try {
        // Decoding runs without the lock.
        const std::vector<RunnerSegment> raw = model->transcribe(audio, options);
        std::vector<TranscriptSegment> kept;
        kept.reserve(raw.size());
        for (const RunnerSegment& segment : raw) {
            if (!(segment.no_speech_prob < NO_SPEECH_PROB_THRESHOLD)) continue;
            kept.push_back(TranscriptSegment{segment.text.trimmed(), segment.start, segment.end, segment.avg_logprob,
                                             segment.no_speech_prob});
        }
        return kept;
    } catch (const AsrError&) {
        throw;
    } catch (const std::exception& e) {
        std::throw_with_nested(AsrError(QStringLiteral("Transcription failed: ") + text_of(e)));
    } catch (...) {
        throw AsrError(QStringLiteral("Transcription failed: unknown error"));
    }
}

void forget_cuda_search() {
    EngineState& s = engine();
    std::lock_guard lock(s.lock);
    s.cuda_dll_path_prepared = false;
    s.cuda_library_dirs.clear();
}

void reset_engine() {
    EngineState& s = engine();
    std::lock_guard lock(s.lock);
    s.instances.clear();
    s.last_used_at.clear();
    s.in_use.clear();
    s.cuda_dll_path_prepared = false;
    s.cuda_library_dirs.clear();
}

}  // namespace detail

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    detail::reset_engine();
    set_whisper_runner(nullptr);
});
}  // namespace

}  // namespace sorvane::live_audio
