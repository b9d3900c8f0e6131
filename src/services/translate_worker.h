#pragma once

#include <QString>
#include <functional>

#include "core/config.h"
#include "core/job_worker.h"

namespace sorvane::services {

// Translates one text off the GUI thread with its own copy of the settings:
// done() with the translation, or failed() with the engine's own text
// (TranslateError). Any other error is logged and fails as
// `unexpected_prefix` followed by its text.
class TranslateWorker : public core::TextWorker {
    Q_OBJECT
public:
    using Translate = std::function<QString(const QString& text, const core::Config& cfg, const QString& source_lang,
                                            const QString& target_lang)>;

    // An empty `translate` is the configured engine.
    TranslateWorker(QString text, const core::Config& cfg, QString source_lang = QStringLiteral("ja"),
                    QString target_lang = QStringLiteral("en"), Translate translate = {},
                    QString unexpected_prefix = {}, QObject* parent = nullptr);
};

}  // namespace sorvane::services
