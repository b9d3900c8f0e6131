#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "language/dictionary.h"
#include "lookup/breakdown_workers.h"
#include "services/translate_worker.h"

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace sorvane::core {
struct Config;
}

// Translate-anything box: the text is translated into English or Japanese a
// moment after the user stops typing, with romaji under a Japanese result and
// the dictionary's entries beside a single word.
namespace sorvane::tool_windows {

inline constexpr int LIVE_TRANSLATE_DELAY_MS = 450;

// What the window calls outside itself; installed() is the real thing.
struct QuickTranslateServices {
    services::TranslateWorker::Translate translate;  // empty: the configured engine
    std::function<QList<language::DictEntry>(const QString& text)> lookup_alternatives;
    std::function<bool(const QString& text)> is_single_word;
    std::function<QString(const QString& text)> to_romaji;

    static QuickTranslateServices installed();
};

class QuickTranslateWindow : public QWidget {
    Q_OBJECT
public:
    explicit QuickTranslateWindow(core::Config& cfg, QWidget* parent = nullptr,
                                  QuickTranslateServices services = QuickTranslateServices::installed());
    ~QuickTranslateWindow() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void set_target_lang(const QString& target_lang);
    void on_text_changed();
    void update_alternatives(const QString& text);
    void translate();
    void on_translated(int request_id, const QString& result);
    void on_translate_failed(int request_id, const QString& message);

    core::Config& cfg_;
    QuickTranslateServices services_;
    QPointer<services::TranslateWorker> worker_;
    int request_id_ = 0;
    QPushButton* to_english_btn_;
    QPushButton* to_japanese_btn_;
    QButtonGroup* direction_group_;
    QPlainTextEdit* input_;
    QTimer* live_translate_timer_;
    QPlainTextEdit* output_;
    QLabel* romaji_label_;
    QLabel* alternatives_label_;
    QPlainTextEdit* alternatives_box_;
};

}  // namespace sorvane::tool_windows
