#include "lookup/card_services.h"

#include <QDeadlineTimer>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include "core/guarded_thread.h"
#include "core/thread_parking.h"
#include "language/jlpt.h"
#include "language/pitch_accent.h"
#include "language/tokenizer.h"
#include "services/tts.h"

namespace sorvane::lookup {
namespace {

// Stands in for a worker whose service is not part of this build yet (the
// word pronunciation and Anki workers): it reports `message` through
// failed(str) and ends, so the card shows plainly what is missing.
class UnavailableWorker : public core::GuardedThread {
    Q_OBJECT
public:
    explicit UnavailableWorker(QString message) : message_(std::move(message)) {}

signals:
    void failed(const QString& message);

protected:
    void work() override { emit failed(message_); }

private:
    QString message_;
};

const char* const kSpeechMissing = "Pronunciation audio is not available in this build.";
const char* const kAnkiMissing = "Anki export is not available in this build.";

CardServices make_installed() {
    CardServices s;
    s.lookup = [](const QString& word) { return language::lookup(word); };
    s.lookup_kanji = [](const QString& text) { return language::lookup_kanji(text); };
    s.example_sentence = [](const QString& form) { return language::example_sentence(form); };
    s.get_level = [](const QString& word, const QString& reading) {
        return language::get_level(word, reading.isEmpty() ? std::nullopt : std::optional<QString>(reading));
    };
    s.get_pattern = [](const QString& word, const QString& reading) { return language::get_pattern(word, reading); };
    s.sentence_reading = [](const QString& text) { return language::sentence_reading(text); };
    s.sentence_kana = [](const QString& text) { return language::sentence_kana(text); };

    s.speech_available = [] { return services::is_available(); };
    s.create_pronunciation_worker = [](const QString&, const QString&, core::Config&, QObject* context,
                                       SpeechCallbacks callbacks) -> QThread* {
        auto* worker = new UnavailableWorker(QString::fromUtf8(kSpeechMissing));
        QObject::connect(worker, &UnavailableWorker::failed, context, callbacks.failed);
        return worker;
    };
    s.create_anki_worker = [](core::Config&, const services::AnkiNote&, QObject* context,
                              AnkiCallbacks callbacks) -> QThread* {
        auto* worker = new UnavailableWorker(QString::fromUtf8(kAnkiMissing));
        QObject::connect(worker, &UnavailableWorker::failed, context, callbacks.failed);
        return worker;
    };
    s.create_player = [](QObject* parent, PlayerCallbacks callbacks) {
        auto* player = new services::Player(parent);
        QObject::connect(player, &services::Player::finished, parent, callbacks.finished);
        QObject::connect(player, &services::Player::failed, parent, callbacks.failed);
        QPointer<services::Player> guard(player);
        return std::function<void(const QByteArray&)>([guard](const QByteArray& data) {
            if (guard) guard->play(data);
        });
    };
    s.stop_worker = [](QThread* worker) { detail::stop_or_park_worker(worker); };
    return s;
}

}  // namespace

const CardServices& CardServices::installed() {
    static const CardServices services = make_installed();
    return services;
}

namespace detail {

void stop_or_park_worker(QThread* worker, int wait_ms) {
    if (!worker || !worker->isRunning()) return;
    if (worker->wait(QDeadlineTimer(wait_ms))) return;
    const QMetaObject* meta = worker->metaObject();
    for (const char* name : {"done", "audio_ready", "failed"}) {
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name)
                QObject::disconnect(worker, method, nullptr, QMetaMethod());
        }
    }
    core::park_thread(worker);
}

}  // namespace detail
}  // namespace sorvane::lookup

#include "card_services.moc"
