#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The online voice service behind speech synthesis, as a replaceable client:
// one stream per (text, voice id) that hands over keyed chunks until the
// service ends the turn or the stream fails.
namespace sorvane::services {

// One piece of a synthesis stream. `type` "audio" carries MP3 bytes in
// `data`; every other type (turn and word-boundary notices) carries the
// service's own text and is of no use to synthesis.
struct SpeechChunk {
    QString type;
    QByteArray data;
};

using SpeechChunkSink = std::function<void(const SpeechChunk&)>;

class SpeechClient {
public:
    virtual ~SpeechClient() = default;
    // Blocks until the stream ends, giving each chunk to `sink` in arrival
    // order. Throws on any failure (no connection, a broken or stalled
    // stream, a malformed message); the error's text says what went wrong.
    virtual void stream(const QString& text, const QString& voice_id, const SpeechChunkSink& sink) = 0;
};

// What this build has when no service is configured: every stream fails
// with a plain "not available" error.
class UnavailableSpeechClient : public SpeechClient {
public:
    void stream(const QString& text, const QString& voice_id, const SpeechChunkSink& sink) override;
};

// Client for a read-aloud WebSocket service. The stream sends a
// "speech.config" message asking for 24 kHz mono MP3 and an "ssml" message
// with the text, then reads text messages (headers, a blank line, a body;
// "Path:turn.end" closes the turn) and binary messages (a two-byte big-endian
// header length, the headers, then the audio bytes for "Path:audio").
// `timeout_seconds` is allowed for connecting and again for every wait on
// the next message, so a stalled stream always ends in an error.
class WebSocketSpeechClient : public SpeechClient {
public:
    explicit WebSocketSpeechClient(QUrl endpoint, double timeout_seconds = 10.0)
        : endpoint_(std::move(endpoint)), timeout_seconds_(timeout_seconds) {}
    void stream(const QString& text, const QString& voice_id, const SpeechChunkSink& sink) override;

    // The two messages that open a stream, exposed for their exact form.
    static QString config_message(const QString& timestamp);
    static QString ssml_message(const QString& request_id, const QString& timestamp, const QString& text,
                                const QString& voice_id);

private:
    QUrl endpoint_;
    double timeout_seconds_;
};

// The client every synthesis uses; replaceable (tests, another platform).
std::shared_ptr<SpeechClient> speech_client();
void set_speech_client(std::shared_ptr<SpeechClient> client);

}  // namespace sorvane::services
