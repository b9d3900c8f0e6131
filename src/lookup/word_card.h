#pragma once

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "language/conjugation.h"
#include "language/tokenizer.h"
#include "lookup/card_services.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QThread;

namespace sorvane::core {
struct Config;
}
namespace sorvane::lookup {
class PitchAccentLabel;
}

// The card the word breakdown shows for one token: the word with its reading
// or pitch drawing, pills, meaning, notes, related words, conjugations, an
// example sentence, kanji chips, and the Save and Add to Anki actions.
namespace sorvane::lookup::detail {

// Disables a button that may hold the focus without moving the card list: a
// disabled focused widget hands the focus on to the next one, and the
// scroll area around the cards scrolls that one into view, so the list
// would move under the pointer.
void disable_in_place(QWidget* button);

class WordCard : public QFrame {
    Q_OBJECT
public:
    // Gathers everything it shows here, on the GUI thread: dictionary, level,
    // pitch, example, conjugations, kanji; logs the look-up in the word-seen
    // store (unless `new_sighting` is false: the same text seen again through
    // a drill-down or going back) and saves the word when automatic saving is
    // on. Lookup errors pass to the caller; a seen log that cannot be read
    // or written only leaves the count out.
    WordCard(core::Config& cfg, const language::Token& token, const QString& sentence,
             std::optional<QPixmap> screenshot = std::nullopt, const QSet<QString>& visited = {}, bool depth_ok = true,
             QWidget* parent = nullptr, const CardServices& services = CardServices::installed(),
             bool new_sighting = true);
    ~WordCard() override;

    void set_sentence_translation(const QString& text);
    // Lets go of every speech and Anki worker started by this card; called
    // just before the card is deleted.
    void release_workers();
    // Re-applies the theme colours baked in at build time.
    void refresh_theme();

signals:
    // A text to look up on its own.
    void drill_requested(const QString& text);

private:
    struct Gathered;

    void build_header(const QSet<QString>& visited, bool depth_ok);
    void build_related_row(const Gathered& data, const QSet<QString>& visited, bool depth_ok);
    void build_conjugations();
    std::pair<QLabel*, QLabel*> add_conjugation_row(int row, const language::ConjugatedForm& form);
    void build_example(const Gathered& data);
    void build_kanji_row(const QSet<QString>& visited, bool depth_ok);
    void build_buttons(bool has_gloss);
    QPushButton* drillable_chip(const QString& text, const QString& target_word, const QSet<QString>& visited,
                                bool depth_ok);
    void toggle_full_forms();

    void speak_word();
    void on_audio_ready(const QByteArray& data);
    void on_spoken();
    void on_speak_failed(const QString& message);
    std::pair<QString, QString> resolve_sentence() const;
    // The entries the card shows, the first leading: an English word's
    // Japanese words, otherwise the token's own entries.
    QList<language::DictEntry> dictionary_entries() const;
    // The reading of the dictionary form, which saved words and notes carry.
    QString word_reading() const;
    // Returns whether the word was stored; `show_errors` shows a failure in
    // a warning (a click), otherwise it is only logged (automatic saving).
    bool save_to_words(bool show_errors = true);
    void add_to_anki();
    void on_added();
    void on_add_failed(const QString& message);
    void warn(const QString& title, const QString& message);

    core::Config& cfg_;
    language::Token token_;
    QString sentence_;
    // An English word in English text: the card shows its Japanese words.
    bool english_ = false;
    QString sentence_translation_;
    std::optional<QPixmap> screenshot_;
    QString meaning_;
    QString pos_text_;
    CardServices services_;

    // Workers have no parent: the card holds them until it is deleted, then
    // hands any that are still there to the thread parking.
    QList<QPointer<QThread>> speak_workers_;
    QList<QPointer<QThread>> anki_workers_;
    bool speaking_ = false;
    bool released_ = false;  // release_workers ran: late results are dropped
    std::function<void(const QByteArray&)> player_;  // the player's play call; empty until the first audio

    QPushButton* speak_btn_ = nullptr;
    QPushButton* drill_btn_ = nullptr;
    PitchAccentLabel* pitch_label_ = nullptr;
    QLabel* notes_label_ = nullptr;
    QList<QLabel*> conj_muted_labels_;
    QPushButton* conj_toggle_btn_ = nullptr;
    QList<std::pair<QLabel*, QLabel*>> full_rows_;
    // The full table's forms, made into rows the first time they are asked
    // for: most cards are never expanded.
    QList<language::ConjugatedForm> full_forms_;
    QFrame* conj_frame_ = nullptr;
    QGridLayout* conj_grid_ = nullptr;
    int full_first_row_ = 0;
    QLabel* example_en_label_ = nullptr;
    QPushButton* save_btn_ = nullptr;
    QPushButton* add_btn_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
};

}  // namespace sorvane::lookup::detail
