#include "app/help_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/version.h"
#include "core/config.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/window_geometry.h"

namespace sorvane::app {

// Worded for what this build has: the system OCR engine is Tesseract, and
// the optional engines (Paddle, the manga model, speech recognition,
// offline translation) have no runtime here.
const char* const HELP_HTML = R"(<h2>sorvane2 <span style="color:{muted}; font-size: 0.6em;">v{version}</span></h2>
<p style="color:{muted};">Everything the app can do, in one place. Reopen anytime from the tray menu.</p>

<h3>OCR Capture <span style="color:{muted};">(default Ctrl+Alt+L)</span></h3>
<p>Reads Japanese text off the screen. It has two modes, switched in Settings or with the overlay's Mode button:</p>
<ul>
<li><b>Frozen</b>: the screen is frozen and scanned once; click a detected line for a dictionary popup or an inline translation. The <b>Manga</b> engine finds and reads every speech bubble of a page at once (it needs the manga OCR model and the text-region detector model, which this build does not include); a bubble it missed can be drag-selected by hand.</li>
<li><b>Live</b>: the screen keeps moving and is read afresh when you ask. The Mode button cycles its three sub-modes:
<ul>
<li><b>Free Click</b>: click a word or drag over a region. This is the default.</li>
<li><b>Watch</b>: attach the overlay to one window with "Attach to Window", press Scan (default Ctrl+Alt+F7) or the Scan button, then click any detected line; the rest of the screen stays click-through.</li>
<li><b>VN</b>: drag once to mark a fixed dialogue box. When its content changes it is scanned and translated again after a short settle delay; in Translator mode one combined caption sits above or below the box (set in Settings &gt; OCR Capture). "Clear Box" removes the marked region.</li>
</ul></li>
</ul>
<p>Clear (default Ctrl+Alt+F8) wipes what was detected or drawn in any Live sub-mode.</p>
<p>Engines: <b>Regular</b> is the system OCR (Tesseract with its Japanese data) and is always available. <b>Paddle</b>/<b>Paddle-Fast</b> are optional and do better on stylised fonts; they install from Settings where the Paddle runtime exists, which this build lacks. <b>Manga</b> works in Frozen mode only and is built for manga lettering.</p>

<h3>Live Audio Translation <span style="color:{muted};">(default Ctrl+Alt+T)</span></h3>
<p>Captions and translates Japanese audio as it plays. It needs a Whisper speech-recognition engine, which this build does not include. <b>Segmented</b> mode waits for a pause before transcribing, for accuracy; <b>Streaming</b> mode shows partial captions while the speech goes on and works better with GPU acceleration on larger Whisper models. Both are set in Settings &gt; Live Audio.</p>

<h3>Quick Translate <span style="color:{muted};">(default Ctrl+Alt+Q)</span></h3>
<p>A stand-alone box: type or paste either language, pick a direction, and get a translation with a romaji reading and, for single words, alternative dictionary translations.</p>

<h3>Reading Assist <span style="color:{muted};">(default Ctrl+Alt+R)</span></h3>
<p>Paste a whole passage to read it with a romaji gloss over every word, and the full dictionary, JLPT and pitch-accent breakdown of each word underneath.</p>

<h3>Dictionary <span style="color:{muted};">(default Ctrl+Alt+J)</span></h3>
<p>Search any word or sentence. Word cards show the JLPT level, pitch accent and part of speech, and let you drill into any kanji or word, save it to Words or add it to Anki.</p>

<h3>Clipboard auto-popup</h3>
<p>Copy Japanese text anywhere and a lookup popup opens near the cursor. Switch it with the tray menu's "Auto-popup on copy" or in Settings.</p>

<h3>History &amp; Words</h3>
<p>History keeps every translation (Translation and Voice tabs) and a Stats tab: words looked up, sentences translated and Live Audio minutes, this week and all time. Words is your save-for-later list, separate from Anki.</p>

<h3>Web Extension Connection</h3>
<p>A companion browser extension translates the live chat of two video sites by connecting to sorvane2 over a local connection. Enable it, and find its pairing code, in Settings &gt; Web Extension; the extension's <code>README.md</code> tells how to load it.</p>

<h3>Translation engines</h3>
<p>Settings &gt; Translation chooses what powers every translation: <b>DeepL</b> or <b>Google Cloud Translation</b> (an API key each), <b>Offline</b> (no key and no network, runs locally, less fluent; its engine is not included in this build) or <b>Custom</b> (any OpenAI-compatible endpoint, hosted or a local server).</p>

<h3>Tips</h3>
<ul>
<li>Every hotkey can be rebound in Settings &gt; Hotkeys: click the field, press the new combination, Save.</li>
<li>The capture overlay never takes the keyboard focus, so a game underneath is not minimised. Close it with its Close button, a right click, or Escape when it happens to have the focus.</li>
<li>Paddle, Live Audio and Offline translation are installed on demand from their own Settings tabs, so nothing heavy is downloaded before you switch a feature on. This build has no runtime for them, and their install buttons say so.</li>
</ul>
)";

QString help_html(const QString& muted, const QString& version) {
    return QString::fromUtf8(HELP_HTML)
        .replace(QLatin1String("{muted}"), muted)
        .replace(QLatin1String("{version}"), version);
}

HelpDialog::HelpDialog(core::Config& cfg, QWidget* parent) : QDialog(parent), cfg_(cfg) {
    setObjectName(QStringLiteral("SorvaneDialog"));
    setWindowTitle(QStringLiteral("sorvane2 Help"));
    setMinimumSize(400, 400);
    ui::window_geometry::restore(this, cfg_, QStringLiteral("help"), 520, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    mascot_label_ = new QLabel(this);
    header->addWidget(mascot_label_);
    header->addStretch(1);
    layout->addLayout(header);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_, 1);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("AddButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);

    refresh_theme();
}

void HelpDialog::refresh_theme() {
    mascot_label_->setPixmap(ui::icons::pixmap(QStringLiteral("sorvane-ears"), ui::theme::ACCENT(), 20));
    browser_->setHtml(help_html(ui::theme::TEXT_MUTED(), QString::fromLatin1(VERSION)));
}

void HelpDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::theme::apply_titlebar(this);
}

void HelpDialog::done(int result) {
    ui::window_geometry::save(this, cfg_, QStringLiteral("help"));
    QDialog::done(result);
}

}  // namespace sorvane::app
