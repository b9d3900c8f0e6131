// The program as built, for the end-to-end tests only (never shipped), with
// two stand-ins the tests name in its environment:
// - SORVANE2_TEST_SPEECH_SCRIPT: a speech engine that hears what a script
//   says, each transcription the file's next line, nothing once they run out;
// - SORVANE2_TEST_ANKI_CONNECT_URL: the address of a fake AnkiConnect;
// - SORVANE2_TEST_APP_ROOT: an installation folder whose data files are read
//   instead of the source tree's, as a packaged build reads its own.
#include <QFile>
#include <QStringList>
#include <exception>
#include <memory>
#include <mutex>

#include "app/entrypoint.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "live_audio/asr.h"
#include "services/anki.h"

namespace {

using namespace sorvane::live_audio;

class ScriptedModel : public WhisperModel {
public:
    explicit ScriptedModel(QStringList lines) : lines_(std::move(lines)) {}
    std::vector<RunnerSegment> transcribe(std::span<const float> audio, const DecodeOptions&) override {
        std::lock_guard lock(mutex_);
        if (next_ >= lines_.size()) return {};
        const double seconds = static_cast<double>(audio.size()) / 16000.0;
        return {RunnerSegment{lines_[next_++], 0.0, seconds, -0.1, 0.0}};
    }

private:
    std::mutex mutex_;
    const QStringList lines_;
    qsizetype next_ = 0;
};

class ScriptedRunner : public WhisperRunner {
public:
    explicit ScriptedRunner(const QString& script_path) {
        QFile file(script_path);
        if (file.open(QIODevice::ReadOnly))
            model_ =
                std::make_shared<ScriptedModel>(QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts));
    }
    bool available() const override { return model_ != nullptr; }
    QString name() const override { return QStringLiteral("scripted speech"); }
    std::optional<QString> repository_for(const QString&) const override { return QStringLiteral("test/scripted"); }
    // Every size and device shares the one script, so it is read in order.
    std::shared_ptr<WhisperModel> load(const ModelLoad&) override { return model_; }

private:
    std::shared_ptr<ScriptedModel> model_;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        if (qEnvironmentVariableIsSet("SORVANE2_TEST_APP_ROOT"))
            sorvane::core::record_install_folder(qEnvironmentVariable("SORVANE2_TEST_APP_ROOT"));
        if (qEnvironmentVariableIsSet("SORVANE2_TEST_SPEECH_SCRIPT"))
            set_whisper_runner(std::make_shared<ScriptedRunner>(qEnvironmentVariable("SORVANE2_TEST_SPEECH_SCRIPT")));
        if (qEnvironmentVariableIsSet("SORVANE2_TEST_ANKI_CONNECT_URL"))
            sorvane::services::detail::set_anki_connect_url(
                QUrl(qEnvironmentVariable("SORVANE2_TEST_ANKI_CONNECT_URL")));
        return sorvane::app::entrypoint::run(argc, argv);
    } catch (...) {
        sorvane::core::report_uncaught(std::current_exception(), sorvane::core::gui_thread_context());
        return 1;
    }
}
