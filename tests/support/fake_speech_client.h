#pragma once

#include "services/speech_client.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>

namespace sorvane::testing {

// A speech service in memory. By default each stream yields a notice and
// one audio chunk "ID3 mp3(<text>|<voice>)" (starting as MP3 does, like the
// service's); `script` replaces that (and may throw to fail the stream). Records every (text, voice id) it was asked for.
class FakeSpeechClient : public services::SpeechClient {
public:
    using Script = std::function<QList<services::SpeechChunk>(const QString& text, const QString& voice_id)>;

    static QByteArray audio_for(const QString& text, const QString& voice_id) {
        return "ID3 mp3(" + text.toUtf8() + '|' + voice_id.toUtf8() + ')';
    }

    void set_script(Script script) {
        QMutexLocker lock(&mutex_);
        script_ = std::move(script);
    }

    QList<QPair<QString, QString>> calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    void stream(const QString& text, const QString& voice_id, const services::SpeechChunkSink& sink) override {
        Script script;
        {
            QMutexLocker lock(&mutex_);
            calls_.append({text, voice_id});
            script = script_;
        }
        const QList<services::SpeechChunk> chunks =
            script ? script(text, voice_id)
                   : QList<services::SpeechChunk>{{QStringLiteral("WordBoundary"), "{}"},
                                                  {QStringLiteral("audio"), audio_for(text, voice_id)}};
        for (const auto& chunk : chunks) sink(chunk);
    }

private:
    mutable QMutex mutex_;
    Script script_;
    QList<QPair<QString, QString>> calls_;
};

}  // namespace sorvane::testing
