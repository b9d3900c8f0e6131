#include "language/warm_up.h"

#include <QString>

#include "language/dictionary.h"
#include "language/jlpt.h"
#include "language/pitch_accent.h"
#include "language/sentences.h"
#include "language/tokenizer.h"

namespace sorvane::language {
namespace {

// Each piece reports its own failure when a lookup needs it.
template <class Step>
void quietly(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

void warm_up() {
    quietly([] { tokenize(QStringLiteral("準備ができました。")); });
    // Every written form's readings, which the analyser's compound check reads on
    // first use.
    quietly([] { dictionary().readings_of(QStringLiteral("日本語")); });
    quietly([] { preload_pitch_table(); });
    quietly([] { detail::levels_by_word(); });
    quietly([] { list_radicals(); });
    open_thread_handles();
}

void open_thread_handles() {
    quietly([] { dictionary().open_handle(); });
    quietly([] { example_sentence(QStringLiteral("準備")); });
}

}  // namespace sorvane::language
