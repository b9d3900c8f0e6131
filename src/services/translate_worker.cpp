/*
 * Packs the text, languages and settings into a job for the TextWorker base, which gets
 * TranslateError as the failure type to expect.
 */
#include "services/translate_worker.h"

#include "services/translate.h"

namespace sorvane::services {

TranslateWorker::TranslateWorker(QString text, const core::Config& cfg, QString source_lang, QString target_lang,
                                 Translate translate, QString unexpected_prefix, QObject* parent)
    : core::TextWorker(
          [text = std::move(text), cfg, source_lang = std::move(source_lang), target_lang = std::move(target_lang),
           translate = std::move(translate)] {
              // An empty function is tested for here, because calling one would throw
              // std::bad_function_call.
              return translate ? translate(text, cfg, source_lang, target_lang)
                               : services::translate(text, cfg, source_lang, target_lang);
          },
          core::failures_of<TranslateError>(), std::move(unexpected_prefix), parent) {}

}  // namespace sorvane::services
