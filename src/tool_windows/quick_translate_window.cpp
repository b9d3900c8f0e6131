/*
 * Turns typed text into a translation through a background worker, with dictionary entries for a
 * single word shown on the way. Each edit refreshes the entries at once and restarts a one-shot
 * timer; its timeout, or a click on a direction button, starts translate(). The result comes back
 * through the worker's signals and is shown only if its number still equals request_id_, which
 * rises with each new request and when the box is emptied. The target language lives in the
 * config, so it must be set there before a request starts.
 */
#include "tool_windows/quick_translate_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config.h"
#include "language/single_word.h"
#include "ui/theme.h"
#include "ui/window_geometry.h"

namespace sorvane::tool_windows {

namespace {

const QString kGeometryKey = QStringLiteral("quick_translate");

// One block per entry, with a blank line between blocks. The word 食べる with reading たべる, pos v1 and
// vt and glosses "to eat" and "to live on" gives "食べる · たべる (v1, vt)" over "to eat, to live on". A
// reading equal to the word, as with a word in kana, is not repeated.
QString alternatives_text(const QList<language::DictEntry>& entries) {
    QStringList blocks;
    for (const language::DictEntry& e : entries) {
        QString head = e.word;
        if (!e.reading.isEmpty() && e.reading != e.word) head += QStringLiteral(" \u00b7 ") + e.reading;
        if (!e.pos.isEmpty()) head += QStringLiteral(" (") + e.pos.join(QStringLiteral(", ")) + QLatin1Char(')');
        blocks.append(head + QLatin1Char('\n') + e.glosses.join(QStringLiteral(", ")));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace

// The initialisers are matched to the struct's fields by position, so their order must follow the
// declaration. The empty first one is the translate function, passed on to the worker as it is.
QuickTranslateServices QuickTranslateServices::installed() {
    return {
        {},
        [](const QString& text) { return language::lookup_alternatives(text); },
        [](const QString& text) { return language::is_single_word(text); },
        [](const QString& text) { return language::to_romaji(text); },
    };
}

QuickTranslateWindow::QuickTranslateWindow(core::Config& cfg, QWidget* parent, QuickTranslateServices services)
    : QWidget(parent), cfg_(cfg), services_(std::move(services)) {
    setObjectName(QStringLiteral("SorvaneWindow"));
    setWindowTitle(QStringLiteral("Sorvane Quick Translate"));
    setMinimumSize(360, 480);
    ui::window_geometry::restore(this, cfg_, kGeometryKey, 420, 620);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    to_english_btn_ = new QPushButton(QStringLiteral("Japanese \u2192 English"), this);
    to_japanese_btn_ = new QPushButton(QStringLiteral("English \u2192 Japanese"), this);
    for (QPushButton* b : {to_english_btn_, to_japanese_btn_}) {
        b->setObjectName(QStringLiteral("PillToggle"));
        b->setCheckable(true);
        row->addWidget(b, 1);
    }
    layout->addLayout(row);
    direction_group_ = new QButtonGroup(this);
    // Clicking the button already checked leaves it checked but still emits clicked, so it
    // translates the same text again.
    direction_group_->setExclusive(true);
    direction_group_->addButton(to_english_btn_);
    direction_group_->addButton(to_japanese_btn_);
    // Any stored value but "ja" checks the English button. setChecked() emits no clicked signal,
    // so opening the window neither saves the config nor starts a request.
    const bool japanese = cfg_.quick_translate_target_lang == QLatin1String("ja");
    (japanese ? to_japanese_btn_ : to_english_btn_)->setChecked(true);
    connect(to_english_btn_, &QPushButton::clicked, this, [this] { set_target_lang(QStringLiteral("en")); });
    connect(to_japanese_btn_, &QPushButton::clicked, this, [this] { set_target_lang(QStringLiteral("ja")); });

    input_ = new QPlainTextEdit(this);
    input_->setObjectName(QStringLiteral("QuickTranslateInput"));
    input_->setPlaceholderText(QStringLiteral("Type or paste text to translate..."));
    layout->addWidget(input_, 2);

    output_ = new QPlainTextEdit(this);
    output_->setObjectName(QStringLiteral("QuickTranslateOutput"));
    output_->setReadOnly(true);
    layout->addWidget(output_, 2);

    // The romaji comes from a service's answer: never read it as markup.
    romaji_label_ = new QLabel(this);
    romaji_label_->setObjectName(QStringLiteral("InstallCardSubtitle"));
    romaji_label_->setWordWrap(true);
    romaji_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(romaji_label_, 0);

    alternatives_label_ = new QLabel(QStringLiteral("ALTERNATIVE TRANSLATIONS"), this);
    alternatives_label_->setObjectName(QStringLiteral("SectionHeader"));
    // Hidden widgets take no room in the layout, so the input and output share the height until a
    // word has entries.
    alternatives_label_->hide();
    layout->addWidget(alternatives_label_, 0);

    alternatives_box_ = new QPlainTextEdit(this);
    alternatives_box_->setObjectName(QStringLiteral("QuickTranslateOutput"));
    alternatives_box_->setReadOnly(true);
    alternatives_box_->hide();
    layout->addWidget(alternatives_box_, 1);

    live_translate_timer_ = new QTimer(this);
    live_translate_timer_->setSingleShot(true);
    live_translate_timer_->setInterval(LIVE_TRANSLATE_DELAY_MS);
    // Connected after every widget that on_text_changed() touches has been made.
    connect(input_, &QPlainTextEdit::textChanged, this, &QuickTranslateWindow::on_text_changed);
    connect(live_translate_timer_, &QTimer::timeout, this, &QuickTranslateWindow::translate);
}

QuickTranslateWindow::~QuickTranslateWindow() { lookup::detail::stop_worker(worker_); }

void QuickTranslateWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui::theme::apply_titlebar(this);
    // Ready to type into, not on the direction buttons.
    input_->setFocus(Qt::OtherFocusReason);
}

void QuickTranslateWindow::closeEvent(QCloseEvent* event) {
    ui::window_geometry::save(this, cfg_, kGeometryKey);
    QWidget::closeEvent(event);
}

// The config is written first because translate() reads the target from it. With an empty box only
// the choice is saved.
void QuickTranslateWindow::set_target_lang(const QString& target_lang) {
    cfg_.quick_translate_target_lang = target_lang;
    cfg_.save();
    translate();
}

void QuickTranslateWindow::on_text_changed() {
    const QString text = input_->toPlainText().trimmed();
    update_alternatives(text);
    if (!text.isEmpty()) {
        // Starting a running timer begins its wait anew: keys at 0, 200 and 400 ms lead to one
        // request at about 850 ms.
        live_translate_timer_->start();
        return;
    }
    live_translate_timer_->stop();
    output_->clear();
    romaji_label_->clear();
    // A reply still on its way belongs to text that is gone.
    ++request_id_;
}

// The dictionary is asked only about a single word; other text, or a word without entries, hides
// the heading and the box and drops the old entries.
void QuickTranslateWindow::update_alternatives(const QString& text) {
    QList<language::DictEntry> entries;
    if (!text.isEmpty() && services_.is_single_word(text))
        entries = services_.lookup_alternatives(text).mid(0, language::MAX_ALTERNATIVES);
    alternatives_label_->setVisible(!entries.isEmpty());
    alternatives_box_->setVisible(!entries.isEmpty());
    if (entries.isEmpty()) {
        alternatives_box_->clear();
        return;
    }
    alternatives_box_->setPlainText(alternatives_text(entries));
}

void QuickTranslateWindow::translate() {
    // A direction click can come while the timer is still waiting; left running, it would send the
    // same text a second time.
    live_translate_timer_->stop();
    const QString text = input_->toPlainText().trimmed();
    if (text.isEmpty()) return;
    lookup::detail::stop_worker(worker_);
    // Each lambda below keeps its own copy of the number. If request 4 answers after request 5 has
    // begun, 4 no longer equals request_id_ and the answer is dropped.
    const int n = ++request_id_;
    auto* worker = new services::TranslateWorker(text, cfg_, QStringLiteral("auto"), cfg_.quick_translate_target_lang,
                                                 services_.translate);
    connect(worker, &services::TranslateWorker::done, this,
            [this, n](const QString& result) { on_translated(n, result); });
    connect(worker, &services::TranslateWorker::failed, this,
            [this, n](const QString& message) { on_translate_failed(n, message); });
    // The worker has no parent and is deleted once its thread ends; worker_ is a QPointer, so it
    // then turns null instead of dangling.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker_ = worker;
    worker->start();
}

void QuickTranslateWindow::on_translated(int request_id, const QString& result) {
    if (request_id != request_id_) return;
    output_->setPlainText(result);
    // The target read here is still the one this answer was made for: a direction click with text
    // in the box starts a new request, which makes older answers stale.
    romaji_label_->setText(cfg_.quick_translate_target_lang == QLatin1String("ja") ? services_.to_romaji(result)
                                                                                   : QString());
}

// The message takes the translation's place in the output box, and the romaji of an earlier result
// goes with it.
void QuickTranslateWindow::on_translate_failed(int request_id, const QString& message) {
    if (request_id != request_id_) return;
    output_->setPlainText(QStringLiteral("\u26a0 ") + message);
    romaji_label_->clear();
}

}  // namespace sorvane::tool_windows
