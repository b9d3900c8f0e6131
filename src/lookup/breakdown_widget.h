#pragma once

// The word-by-word breakdown: the result panel with its drill-down trail, the
// word cards with their kanji chips and actions, and the workers behind the
// slow ones.
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "language/tokenizer.h"
#include "lookup/breakdown_workers.h"
#include "lookup/card_services.h"
#include "lookup/drill.h"
#include "lookup/kanji_chip.h"
#include "lookup/word_card.h"
#include "stores/word_seen.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QPushButton;
class QTextBrowser;
class QThread;
class QVBoxLayout;

namespace sorvane::core {
struct Config;
}

namespace sorvane::lookup {

namespace detail {

// The word cards of a panel, top to bottom, each at the height it needs for
// the list's width, with `spacing` between them. Adding cards costs what
// those cards cost: a box layout in a scroll area would measure every card
// again at each addition. The cards are its children.
class CardStack : public QWidget {
public:
    CardStack(int spacing, QWidget* parent);
    // Places the cards under those already there and shows them.
    void append(const QList<QWidget*>& cards);
    // Lets go of every card: hidden at once, deleted a few per event-loop
    // turn (later, as one may be in its own handler), so clearing a long
    // list never holds the GUI thread for long.
    void clear();
    qsizetype count() const { return cards_.size(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return {0, height_}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts every card at its place for the current width.
    void restack();
    // Hands the next few let-go cards to deleteLater, then waits a turn.
    void retire_some();

    int spacing_;
    QList<QPointer<QWidget>> cards_;
    QList<int> heights_;
    int height_ = 0;
    int stacked_width_ = -1;
    QList<QPointer<QWidget>> retired_;
    bool retiring_ = false;
};

}  // namespace detail

// Result handlers of a translation or grammar worker: done(str) / failed(str).
struct TextCallbacks {
    std::function<void(const QString&)> done;
    std::function<void(const QString&)> failed;
};

// What the panel reads or starts outside itself besides the cards' own
// services. `installed()` wires the analyser and the real workers; tests
// replace single members with fakes.
struct PanelServices {
    using Tokenize = std::function<QList<language::Token>(const QString& text)>;
    // Makes a worker for `text` with its results connected to the callbacks
    // in `context`, not yet started. No parent: the caller holds it.
    using TextWorkerFactory =
        std::function<QThread*(const QString& text, const core::Config& cfg, QObject* context, TextCallbacks)>;

    CardServices cards;
    Tokenize tokenize;
    TextWorkerFactory create_translate_worker;
    TextWorkerFactory create_grammar_worker;

    static const PanelServices& installed();
};

// Everything the system has to say about one piece of Japanese text: its
// translation, an optional grammar explanation, one word card per word, a
// breadcrumb trail of drill-downs and a footer with the word count and Anki's
// availability. GUI thread only.
class ResultPanel : public QWidget {
    Q_OBJECT
public:
    explicit ResultPanel(core::Config& cfg, QWidget* parent = nullptr,
                         const PanelServices& services = PanelServices::installed());
    ~ResultPanel() override;

    // Shows `sentence` (trimmed) from scratch: the drill-down trail starts
    // over. A non-empty `known_translation` is shown as is and nothing is
    // translated or stored.
    void load(const QString& sentence, std::optional<QPixmap> screenshot = std::nullopt,
              const QString& known_translation = {});
    void set_anki_status(bool available);
    // Re-applies the colours baked into the cards and the Anki dot.
    void refresh_theme();

    // A text's cards are built in slices of the event loop after load()
    // returns, in order; load() itself builds the first kFirstSliceCards,
    // about what the popup shows at once. A shown panel paints those before
    // the rest are built.
    bool building_cards() const { return pending_.has_value(); }

    // About this many milliseconds of card building, showing and layout per
    // later turn of the event loop.
    static constexpr int kSliceMs = 20;
    static constexpr int kFirstSliceCards = 4;

protected:
    bool event(QEvent* event) override;

signals:
    // A translation this panel obtained itself: the trimmed text and its
    // translation. Never for a known translation.
    void sentence_translated(const QString& sentence, const QString& translation);
    // Every card of the text now shown is built.
    void cards_finished();

private:
    void load_text(const QString& sentence, std::optional<QPixmap> screenshot, bool preserve_history,
                   const QString& known_translation);
    void build_cards(const QString& sentence, const std::optional<QPixmap>& screenshot, bool new_sighting);
    // Builds the next cards of pending_: `cards` of them, or 0 for as many
    // as the time of one slice allows; schedules the rest for a later turn.
    void build_card_slice(int cards);
    void schedule_card_slice();
    // Hands the cards built since the last call to the card list; true when
    // the list is on screen (what showing them cost is then worth timing).
    bool grow_card_list();
    void clear_cards();
    void release_worker(QPointer<QThread>& worker);

    void on_translated(qint64 request_id, const QString& sentence, const QString& engine, const QString& text);
    void on_translate_failed(qint64 request_id, const QString& message);
    void on_explain_grammar_clicked();
    void on_grammar_explained(qint64 request_id, const QString& text);
    void on_grammar_explain_failed(qint64 request_id, const QString& message);

    void on_drill_requested(const QString& text);
    void rebuild_breadcrumbs();
    void on_breadcrumb_clicked(int index);

    core::Config& cfg_;
    PanelServices services_;
    QList<detail::WordCard*> cards_;
    // The cards still to build for the text now shown.
    struct PendingCards {
        QString sentence;
        std::optional<QPixmap> screenshot;
        QSet<QString> visited;
        bool depth_ok = true;
        // A text reached by drilling down or going back was seen already.
        bool new_sighting = true;
        QList<language::Token> tokens;
        qsizetype next = 0;
        quint64 serial = 0;
        // One write of the word-seen log for the whole text, made once its
        // cards are built (or it is replaced).
        std::shared_ptr<stores::word_seen::SeenBatch> seen;
    };
    std::optional<PendingCards> pending_;
    quint64 build_serial_ = 0;
    // Whether the panel painted since the text now shown was loaded, and the
    // load whose next slice waits for that paint (0: none).
    bool painted_since_load_ = false;
    quint64 slice_awaits_paint_ = 0;
    // What making and placing one card in the shown list has cost lately.
    double ms_per_card_ = 2.0;
    // Handed to every card, also to those built after it arrived.
    QString cards_translation_;
    // Workers have no parent; each deletes itself once its thread ends, and
    // one still running when let go is parked.
    QPointer<QThread> worker_;
    QPointer<QThread> grammar_worker_;
    qint64 request_id_ = 0;
    bool anki_available_ = false;
    QStringList history_;
    QString current_text_;
    QScrollArea* scroll_ = nullptr;
    std::optional<QPixmap> current_screenshot_;

    QWidget* breadcrumb_bar_ = nullptr;
    QHBoxLayout* breadcrumb_row_ = nullptr;
    QLabel* translation_label_ = nullptr;
    QLabel* translation_meta_ = nullptr;
    QPushButton* explain_grammar_btn_ = nullptr;
    QTextBrowser* grammar_explanation_ = nullptr;
    detail::CardStack* cards_container_ = nullptr;
    QLabel* footer_left_ = nullptr;
    QLabel* footer_right_ = nullptr;
};

namespace detail {

// The name the meta line gives the engine that `translate_engine` selects.
QString engine_display_name(const QString& translate_engine);

}  // namespace detail

}  // namespace sorvane::lookup
