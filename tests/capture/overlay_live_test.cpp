// Live mode of the capture overlay offscreen: the dialogue-box watch, Free
// Click and drag, inline line translation and the Anki auto-save, with a
// fake clock, grabber, OCR, translator and Anki.
#include <functional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "capture/scan_crops.h"
#include "overlay_fixture.h"
#include "services/anki.h"
#include "services/translate.h"
#include "support/qt_printers.h"

using namespace sorvane::capture;
using sorvane::core::Config;
using sorvane::language::DictEntry;
using sorvane::language::Token;
using sorvane::recognition::OcrLine;
using sorvane::recognition::OcrUnit;
using sorvane::services::AnkiNote;

namespace {

// Runs live mode from input to result with scripted services: a drawn or clicked area is grabbed
// as a plain coloured picture, scanned on a worker thread, and its text goes to the popup signal,
// a translation or an Anki note. Tests hold a worker's call by its key, change the overlay
// meanwhile, then release it and wait for the outcome in the event loop. Worker fakes share one
// locked record through a shared pointer, while the clock, screen colour and dictionary are plain
// fixture members. Services must be scripted before an overlay is made, and lines before the scan
// that reads them.
OcrLine line_in(const QString& text, const QRect& box) { return OcrLine{text, {OcrUnit{text, box}}}; }

// What the fakes on worker threads share with the test, beside the scans.
// Held by the fakes themselves, so a worker that outlives the test still
// finds it.
struct Fakes : sorvane::capture::testing::HeldScans {
    QStringList sent;  // texts sent for translation, in order
    // Doubles as the fake deck: add_note looks here for duplicates, so clearing it makes a word
    // addable again.
    QList<AnkiNote> notes;
    QList<QPoint> clicks;
    // Scripted before use.
    QMap<QString, QString> translate_errors;
    // While this is not empty, add_note throws it as an AnkiError and stores nothing.
    QString anki_error;

    // Workers append while the test reads, so the test gets a copy made under the lock.
    QStringList sent_texts() { return copied(sent); }
    QList<AnkiNote> saved() { return copied(notes); }
};

// Delivers the event straight to the widget before returning, so neither the real pointer nor the
// event loop is involved. Positions are in the widget's coordinates.
void move(QWidget* w, QPoint pos) {
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Both end points belong to the marked area, as QRect counts corners: from (100, 200) to (399,
// 279) is 300×80.
void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    move(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

class Live : public sorvane::capture::testing::Overlay {
protected:
    void SetUp() override {
        Overlay::SetUp();
        // The scan, read, translate and note fakes capture this shared pointer and not the
        // fixture, so a call that outlives the test still has valid memory.
        auto f = fakes;
        services.clock = [this] {
            // The flag resets itself as it is read, so exactly one clock call throws and the next
            // one works.
            if (std::exchange(clock_throws, false)) throw std::runtime_error("clock stopped");
            return now;
        };
        services.grab = [this](QScreen*, const QRect& rect) {
            grabs.append(rect);
            // At a ratio of 2 a 340×64 area gives a picture of 680×128 image pixels, as a scaled
            // screen would. The single fill colour makes two grabs equal or different just by
            // screen_color.
            QPixmap shot(rect.size() * dpr);
            shot.setDevicePixelRatio(dpr);
            shot.fill(screen_color);
            return shot;
        };
        // One token for each character that is not a space, with the character as both surface and
        // dictionary form.
        services.tokenize = [](const QString& text) {
            QList<Token> tokens;
            for (QChar c : text)
                if (!c.isSpace()) tokens.append({QString(c), QString(c), {}, {}, {}, {}, {}});
            return tokens;
        };
        services.scan_lines = [f](const QImage& image, const QString&, sorvane::recognition::ScanLayout) {
            return f->scan(image);
        };
        services.read_region = [f](const QImage&, const QString&) {
            f->wait(QStringLiteral("region"));
            // The blanks and line break around the text let a test see that a drag's result is
            // trimmed.
            return QStringLiteral(" 全部の文 \n");
        };
        services.translate = [f](const QString& text, const Config&) -> QString {
            {
                // The lock covers only the append. The wait below must run without it, or
                // sent_texts would block while a translation is held.
                std::lock_guard lock(f->m);
                f->sent.append(text);
            }
            // Held by text, so a test can park one line's translation while another's finishes.
            f->wait(QStringLiteral("tr:") + text);
            QString error;
            {
                std::lock_guard lock(f->m);
                // Read after the wait, so the error in force when the call is let go decides the
                // outcome.
                error = f->translate_errors.value(text);
            }
            // A plain runtime_error stands for any failure the translator does not report itself;
            // the overlay has to word it differently from a TranslateError.
            if (error == "!crash") throw std::runtime_error("socket closed");
            if (!error.isEmpty()) throw sorvane::services::TranslateError(error);
            return QStringLiteral("EN:") + text;
        };
        services.add_note = [f](const Config&, const AnkiNote& note) -> qint64 {
            // Held for the whole call, so the duplicate check and the append are one step even
            // with two notes at once.
            std::lock_guard lock(f->m);
            if (!f->anki_error.isEmpty()) throw sorvane::services::AnkiError(f->anki_error);
            for (const AnkiNote& n : f->notes)
                if (n.word == note.word) throw sorvane::services::AnkiError("cannot create note because it is a duplicate");
            f->notes.append(note);
            return f->notes.size();
        };
        services.sentence_reading = [](const QString& text) { return QStringLiteral("R:") + text; };
        services.sentence_kana = [](const QString& text) { return QStringLiteral("K:") + text; };
        // An unknown word gives an empty list, which the overlay reports as having no entry.
        services.lookup = [this](const QString& word) { return dictionary.value(word); };
        services.example_sentence = [this](const QString& word) -> std::optional<sorvane::language::ExampleSentence> {
            // Recorded before the search, so a question without an answer counts as asked too.
            example_asks.append(word);
            if (examples.contains(word)) return examples.value(word);
            return std::nullopt;
        };
    }
    void TearDown() override {
        // Held fakes let go, so no worker waits forever.
        fakes->release_all();
        // The overlays still exist at this point; the base destructor deletes them, by which time
        // the held calls have been let go.
        Overlay::TearDown();
    }

    // Counts scans that have started, held ones included, so reaching n says nothing about their
    // results having arrived.
    bool scans_reach(int n) {
        return QTest::qWaitFor([&] { return fakes->call_count() >= n; }, 5000);
    }
    // The freeze mode must be in the config before the overlay is made. The sub-mode is then
    // written directly, with no button clicked.
    ClickLookupOverlay* live(const QString& submode = "free") {
        cfg.click_lookup_freeze_mode = "live";
        ClickLookupOverlay* o = make(cfg);
        o->show();
        OverlayTestAccess(*o).live_submode() = submode;
        return o;
    }

    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
    // The overlay's time in seconds. It moves only when a test adds to it, so settle delays do not
    // depend on real time.
    double now = 100.0;
    bool clock_throws = false;
    QColor screen_color = Qt::darkGray;
    qreal dpr = 1.0;
    QMap<QString, QList<DictEntry>> dictionary;
    QMap<QString, sorvane::language::ExampleSentence> examples;
    QStringList example_asks;
};

// ---- The dialogue-box watch ----

class Vn : public Live {
protected:
    // Where a rectangle of the drawn box lies in the grab, which has room
    // around the box.
    static QRect in_box(const QRect& r) {
        return r.translated(sorvane::capture::plan_box_grab(kBox, QRect(0, 0, 4000, 4000)).keep.topLeft());
    }
    static constexpr QRect kBox{100, 200, 300, 80};
    // A live overlay in VN with a 300×80 box drawn at (100, 200).
    ClickLookupOverlay* boxed() {
        ClickLookupOverlay* o = live("vn");
        drag(o, QPoint(100, 200), QPoint(399, 279));
        return o;
    }
    // One tick of the watch, `seconds` after the last.
    void tick(ClickLookupOverlay* o, double seconds, QColor color) {
        // Time and colour change before the poll, since that one call reads the clock and grabs
        // the screen.
        now += seconds;
        screen_color = color;
        OverlayTestAccess(*o).poll_vn();
    }
};

TEST_F(Vn, DrawingTheBoxScansItAndStartsBothTicks) {
    struct Case {
        int interval, want_interval;
        bool auto_refresh;
    };
    // An interval of 50 ms is raised to 200 and 1500 is kept. With auto-refresh off no watch timer
    // runs, so the 0 is not compared.
    for (const Case& c : {Case{50, 200, true}, Case{1500, 1500, true}, Case{1500, 0, false}}) {
        Config& local = keep(cfg);
        local.click_lookup_freeze_mode = "live";
        local.click_lookup_vn_refresh_interval_ms = c.interval;
        local.click_lookup_vn_auto_refresh = c.auto_refresh;
        ClickLookupOverlay* o = make(local);
        o->show();
        OverlayTestAccess a(*o);
        a.live_submode() = "vn";
        // Forgets earlier grabs, so the list below must hold the one grab made by drawing the box.
        grabs.clear();
        drag(o, QPoint(100, 200), QPoint(399, 279));
        ASSERT_EQ(a.vn_rect(), QRect(100, 200, 300, 80));
        EXPECT_EQ(a.status()->text(), QString("Scanning dialogue box (300×80)...")) << c.interval;
        // The box with room around it.
        const QRect grab = sorvane::capture::plan_box_grab(kBox, o->rect()).grab;
        EXPECT_EQ(grabs, QList<QRect>{QRect(o->mapToGlobal(grab.topLeft()), grab.size())});
        ASSERT_TRUE(a.vn_click_through_timer());
        EXPECT_TRUE(a.vn_click_through_timer()->isActive());
        // The pointer check has a fixed 200 ms interval and runs in manual mode too, independent
        // of the watch interval.
        EXPECT_EQ(a.vn_click_through_timer()->interval(), 200);
        if (c.auto_refresh) {
            ASSERT_TRUE(a.vn_timer() && a.vn_timer()->isActive());
            EXPECT_EQ(a.vn_timer()->interval(), c.want_interval);
        } else {
            EXPECT_FALSE(a.vn_timer() && a.vn_timer()->isActive());
        }
        // With a box set, a drag marks nothing new.
        drag(o, QPoint(500, 400), QPoint(600, 500));
        EXPECT_EQ(a.vn_rect(), QRect(100, 200, 300, 80));
        // Ends this round's overlay and its timers before the next one is made.
        o->close();
    }
}

TEST_F(Vn, AChangeIsScannedAtTheSecondEqualTickAfterTheSettleDelay) {
    struct Case {
        int settle_ms;
        double gap;  // seconds between the two equal ticks
        bool scans;
    };
    // A negative delay behaves like 0. With 500 ms, a gap of 0.25 s is too short and 0.5 s is just
    // enough, so the limit is inclusive. These gaps are exact in binary, so rounding cannot tip
    // the comparison.
    for (const Case& c : {Case{0, 0.0, true}, Case{-100, 0.0, true}, Case{500, 0.25, false}, Case{500, 0.5, true}}) {
        cfg.click_lookup_vn_settle_delay_ms = c.settle_ms;
        // Back to the colour the box is first scanned with; the last round left it white, and the
        // first tick would then see no change.
        screen_color = Qt::darkGray;
        // The call count runs on across the rounds, so the expected number is the count so far
        // plus the scan that drawing the box starts.
        const int before = fakes->call_count() + 1;
        ClickLookupOverlay* o = boxed();
        OverlayTestAccess a(*o);
        ASSERT_TRUE(scans_reach(before));
        tick(o, 1.5, Qt::white);
        EXPECT_TRUE(a.vn_change_pending());
        // Gives a wrongly started worker time to show up in the count before it is checked.
        QTest::qWait(20);
        EXPECT_EQ(fakes->call_count(), before) << "never at the first tick";
        tick(o, c.gap, Qt::white);
        if (c.scans) {
            // Read straight after the tick, before the event loop can deliver the scan's result
            // and replace the text.
            EXPECT_EQ(a.status()->text(), "Dialogue changed — scanning...");
            EXPECT_TRUE(scans_reach(before + 1)) << c.settle_ms << " " << c.gap;
            EXPECT_FALSE(a.vn_change_pending());
            // The scanned content is the new baseline.
            tick(o, 1.5, Qt::white);
            EXPECT_FALSE(a.vn_change_pending());
        } else {
            QTest::qWait(20);
            EXPECT_EQ(fakes->call_count(), before) << c.settle_ms << " " << c.gap;
            // Too early is not a reset: the change stays pending and can still settle at a later
            // tick.
            EXPECT_TRUE(a.vn_change_pending());
        }
        o->close();
    }
}

TEST_F(Vn, TextTypedOutScansOnceAndARevertIsForgotten) {
    ClickLookupOverlay* o = boxed();
    OverlayTestAccess a(*o);
    ASSERT_TRUE(scans_reach(1));
    // Letter by letter: every tick brings a new picture.
    for (int letter = 1; letter <= 4; ++letter) tick(o, 1.5, QColor(letter * 40, 0, 0));
    // The same red as the fourth letter, and so the second equal tick: this one scans.
    tick(o, 1.5, QColor(160, 0, 0));
    ASSERT_TRUE(scans_reach(2));
    // The scanned picture is the baseline now, so further equal ticks must not start another scan.
    for (int i = 0; i < 3; ++i) tick(o, 1.5, QColor(160, 0, 0));
    QTest::qWait(50);
    EXPECT_EQ(fakes->call_count(), 2);

    // A change that goes back before it settles is dropped.
    tick(o, 1.5, Qt::blue);
    EXPECT_TRUE(a.vn_change_pending());
    // Equal to the baseline, so the pending blue is dropped and not replaced by a new change.
    tick(o, 1.5, QColor(160, 0, 0));
    EXPECT_FALSE(a.vn_change_pending());
    tick(o, 1.5, QColor(160, 0, 0));
    QTest::qWait(50);
    EXPECT_EQ(fakes->call_count(), 2);
}

TEST_F(Vn, NoTickGrabsWhenManualOrHidden) {
    cfg.click_lookup_vn_refresh_interval_ms = 200;
    for (bool hidden : {false, true}) {
        cfg.click_lookup_vn_auto_refresh = hidden;  // hidden runs the timer, manual does not
        ClickLookupOverlay* o = boxed();
        OverlayTestAccess a(*o);
        if (hidden) o->hide();
        const qsizetype before = grabs.size();
        // Long enough for three ticks at the 200 ms interval.
        QTest::qWait(700);
        EXPECT_EQ(grabs.size(), before) << hidden;
        if (hidden) {
            // A direct call shows that the poll itself refuses while hidden, whatever the timer
            // does.
            a.poll_vn();
            EXPECT_EQ(grabs.size(), before);
            // Shown again, the next tick compares against the old baseline.
            o->show();
            // The timer was left running while hidden, so showing the overlay is enough for the
            // watch to go on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return grabs.size() > before; }, 3000));
            EXPECT_FALSE(a.vn_change_pending());
        }
        o->close();
    }
}

TEST_F(Vn, ClickThroughFollowsThePointerWithoutGrabbing) {
    // No watch timer means that a grab counted below can come from the pointer check or from Scan
    // alone.
    cfg.click_lookup_vn_auto_refresh = false;
    // Has to be scripted before the box is drawn, because drawing scans at once.
    fakes->script({{line_in("こんにちは", in_box(QRect(20, 20, 100, 20)))}});
    ClickLookupOverlay* o = boxed();
    OverlayTestAccess a(*o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.targets().isEmpty(); }, 5000));
    const qsizetype grabbed = grabs.size();
    const QRect word = a.targets().first().rect;  // in overlay pixels now
    windows->cursor = o->mapToGlobal(word.center());
    a.poll_vn_click_through();
    EXPECT_FALSE(a.click_through());
    // Outside both the box, which ends at (399, 279), and its word, so clicks may pass through.
    windows->cursor = o->mapToGlobal(QPoint(700, 500));
    a.poll_vn_click_through();
    EXPECT_TRUE(a.click_through());
    EXPECT_EQ(grabs.size(), grabbed);
    // Scan still re-scans in manual mode.
    o->trigger_scan();
    // The grab happens inside trigger_scan, so it is counted without waiting for the worker.
    EXPECT_EQ(grabs.size(), grabbed + 1);
}

TEST_F(Vn, BoxTranslationSendsTheNonBlankLinesUntrimmed) {
    struct Case {
        const char* name;
        QList<OcrLine> lines;
        QString error;
        QStringList want_sent;
        std::optional<QString> want_caption;
        QString want_status;
    };
    // Blank lines are left out and the rest are joined by a line break into one request: "あ" and
    // "い" are sent as "あ\nい". In the error cases the caption wraps the message in brackets, while
    // the status shows the "Translation failed:" prefix once, even for the crash, whose message
    // already carries it.
    const QList<Case> cases = {
        {"one line and a blank one",
         {line_in(" 今日は ", in_box(QRect(0, 0, 60, 20))), line_in("   ", in_box(QRect(0, 30, 60, 20)))},
         {},
         {" 今日は "},
         "EN: 今日は ",
         "Translated"},
        {"two lines", {line_in("あ", in_box(QRect(0, 0, 20, 20))), line_in("い", in_box(QRect(0, 30, 20, 20)))}, {}, {"あ\nい"},
         "EN:あ\nい", "Translated"},
        {"blank lines only", {line_in(" ", in_box(QRect(0, 0, 20, 20)))}, {}, {}, std::nullopt,
         "No text found in the dialogue box"},
        {"service error", {line_in("う", in_box(QRect(0, 0, 20, 20)))}, "quota used up", {"う"},
         "(translation failed: quota used up)", "Translation failed: quota used up"},
        {"unexpected error", {line_in("え", in_box(QRect(0, 0, 20, 20)))}, "!crash", {"え"},
         "(translation failed: Translation failed: socket closed)", "Translation failed: socket closed"},
    };
    cfg.click_lookup_mode = "translator";
    for (const Case& c : cases) {
        fakes->script({c.lines}, true);
        {
            std::lock_guard lock(fakes->m);
            fakes->sent.clear();
            // Errors are keyed by the text sent, so a case with a single line can script its
            // failure; an empty error lets the translation succeed.
            for (const OcrLine& line : c.lines) fakes->translate_errors[line.text] = c.error;
        }
        ClickLookupOverlay* o = boxed();
        OverlayTestAccess a(*o);
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.status()->text() == c.want_status; }, 5000))
            << c.name << ": " << a.status()->text().toStdString();
        EXPECT_EQ(fakes->sent_texts(), c.want_sent) << c.name;
        EXPECT_EQ(a.vn_region_translation(), c.want_caption) << c.name;
        EXPECT_TRUE(a.targets().isEmpty()) << "a translated box offers no words";
        o->close();
    }
}

TEST_F(Vn, TheCaptionStaysUntilTheNextResultAndClearStopsEverything) {
    cfg.click_lookup_mode = "translator";
    // The first call belongs to drawing the box, the second to the change made further down.
    fakes->script({{line_in("一", in_box(QRect(0, 0, 20, 20)))}, {line_in("二", in_box(QRect(0, 0, 20, 20)))}});
    ClickLookupOverlay* o = boxed();
    OverlayTestAccess a(*o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.vn_region_translation() == "EN:一"; }, 5000));
    // Held before the ticks, so the second translation is sure to be running when the old caption
    // and the clear are checked.
    fakes->hold("tr:二");
    // The first white tick notes the change and the second, equal one scans it.
    tick(o, 1.5, Qt::white);
    tick(o, 1.5, Qt::white);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.status()->text() == "1 word found — translating..."; }, 5000))
        << a.status()->text().toStdString();
    EXPECT_EQ(a.vn_region_translation(), "EN:一");

    // Clear Box while the translation runs: it never lands.
    windows->cursor = o->mapToGlobal(QPoint(700, 500));
    // Turns click-through on first, so the check after Clear proves that it was switched off
    // again.
    a.poll_vn_click_through();
    ASSERT_TRUE(a.click_through());
    o->trigger_clear();
    // Let go after Clear, so the result comes too late; the wait further down gives it time to
    // arrive and be ignored.
    fakes->release("tr:二");
    EXPECT_EQ(a.status()->text(), "Cleared");
    EXPECT_FALSE(a.vn_rect());
    EXPECT_FALSE(a.vn_timer()->isActive());
    EXPECT_FALSE(a.vn_click_through_timer()->isActive());
    EXPECT_FALSE(a.vn_region_translation());
    EXPECT_FALSE(a.click_through());
    EXPECT_TRUE(a.targets().isEmpty());
    QTest::qWait(100);
    EXPECT_FALSE(a.vn_region_translation());

    // The next drag marks a new box, scanned at once with fresh ticks.
    const int before = fakes->call_count();
    // From (50, 300) to (249, 379), both included: a box of 200×80.
    drag(o, QPoint(50, 300), QPoint(249, 379));
    EXPECT_EQ(a.vn_rect(), QRect(50, 300, 200, 80));
    EXPECT_TRUE(a.vn_timer()->isActive());
    EXPECT_TRUE(a.vn_click_through_timer()->isActive());
    EXPECT_TRUE(scans_reach(before + 1));
}

// Records where the overlay is painted, and how many grabs came before.
struct PaintLog : QObject {
    // Refers to the fixture's live list, so each paint is stamped with the number of grabs made up
    // to that moment.
    const QList<QRect>& grabs;
    QList<QPair<QRegion, qsizetype>> paints;
    explicit PaintLog(const QList<QRect>& grabs) : grabs(grabs) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) paints.append({static_cast<QPaintEvent*>(event)->region(), grabs.size()});
        // Passes the event on, so the overlay still paints while being watched.
        return false;
    }
};

TEST_F(Vn, ACaptionStillWaitingToBePaintedWhenATickGrabsIsDrawnAfterIt) {
    // A tick can come before the new caption's paint: the capture pass
    // then paints it bare, and the grab's own repaint covers only the box.
    cfg.click_lookup_mode = "translator";
    fakes->script({{line_in("一", in_box(QRect(0, 0, 20, 20)))}});
    ClickLookupOverlay* o = boxed();
    OverlayTestAccess a(*o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.vn_region_translation() == "EN:一"; }, 5000));
    // Lets the caption's own paints finish before logging starts; only the update requested below
    // is then outstanding.
    QTest::qWait(50);
    PaintLog log(grabs);
    o->installEventFilter(&log);
    o->update();  // as a new caption does
    // Called without returning to the event loop, so the requested paint is still waiting when the
    // grab happens. The unchanged colour keeps the tick from starting a scan.
    tick(o, 0.5, Qt::darkGray);
    // Includes the tick's own grab, so a paint stamped with this number came after it.
    const qsizetype grabbed = grabs.size();
    QTest::qWait(50);
    o->removeEventFilter(&log);

    const QPoint caption(250, 295);  // under the box
    ASSERT_FALSE(log.paints.isEmpty());
    // Searches from the newest paint back for one that covers the caption's place. A lower stamp
    // there would mean the bare capture pass was the last to draw it.
    const auto last = std::find_if(log.paints.rbegin(), log.paints.rend(),
                                   [&](const auto& paint) { return paint.first.contains(caption); });
    ASSERT_NE(last, log.paints.rend()) << "the caption's place was never painted";
    EXPECT_EQ(last->second, grabbed) << "the caption's place was last painted during the grab";
}

TEST_F(Vn, AFailingTickIsReportedAndTheNextOneRuns) {
    ClickLookupOverlay* o = boxed();
    OverlayTestAccess a(*o);
    ASSERT_TRUE(scans_reach(1));
    clock_throws = true;
    ::testing::internal::CaptureStderr();
    // Polled directly, so an exception leaving poll_vn would end the test here; it has to be
    // caught and printed instead.
    tick(o, 1.5, Qt::white);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("clock stopped"), std::string::npos) << printed;
    EXPECT_FALSE(a.vn_change_pending());
    // The failed tick noted nothing, so this one is the first sighting of white and the next,
    // equal one scans.
    tick(o, 1.5, Qt::white);
    EXPECT_TRUE(a.vn_change_pending());
    tick(o, 1.5, Qt::white);
    EXPECT_TRUE(scans_reach(2));
}

// ---- Anki auto-save ----

class AutoSave : public Live {
protected:
    void SetUp() override {
        Live::SetUp();
        auto entry = [](const QString& word, const QStringList& glosses, const QStringList& pos) {
            DictEntry e;
            e.word = word;
            e.glosses = glosses;
            e.pos = pos;
            return QList<DictEntry>{e};
        };
        // Four glosses and two parts of speech, more than a note takes: it gets the first three
        // glosses and the first part of speech.
        dictionary["食べる"] = entry("食べる", {"to eat", "to live on", "to feed on", "to bite"},
                                     {"Ichidan verb", "transitive verb"});
        dictionary["猫"] = entry("猫", {"cat"}, {});
        // Just this word has an example; for the others the clicked sentence has to stay.
        examples["食べる"] = {"パンを食べる。", "I eat bread."};
    }
    // A live overlay; auto-save is called as a click on a word would.
    ClickLookupOverlay* saving() { return live("watch"); }
};

TEST_F(AutoSave, TheNoteIsGatheredOnTheGuiThread) {
    struct Want {
        QString word, meaning, sentence, sentence_translation, pos;
    };
    struct Case {
        const char* name;
        Token token;
        QString sentence;
        Want want;
        bool asks_example;
    };
    const Token ate{"食べた", "食べる", "たべた", {}, {}, "たべる", {}};
    // No entry under the dictionary form: the surface's entry is used.
    const Token cats{"猫", "ネコ科", "ねこ", {}, {}, {}, {}};
    // A sentence that is nothing but the surface, once trimmed, is replaced by a dictionary
    // example when there is one: " 食べた\n" becomes "パンを食べる。". In the fallback case the note keeps
    // the dictionary form as its word and takes the meaning from the surface's entry.
    const QList<Case> cases = {
        {"several words", ate, "魚を食べた",
         {"食べる", "to eat; to live on; to feed on", "魚を食べた", "", "Ichidan verb"}, false},
        {"the word alone, with an example", ate, " 食べた\n",
         {"食べる", "to eat; to live on; to feed on", "パンを食べる。", "I eat bread.", "Ichidan verb"}, true},
        {"surface fallback, one gloss, no example", cats, "猫",
         {"ネコ科", "cat", "猫", "", ""}, true},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(fakes->m);
            // The first two cases save the same word, so without this the second would be refused
            // as a duplicate.
            fakes->notes.clear();
        }
        example_asks.clear();
        ClickLookupOverlay* o = saving();
        OverlayTestAccess a(*o);
        a.auto_save(c.token, c.sentence);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.status()->text().startsWith("✓"); }, 5000))
            << c.name << ": " << a.status()->text().toStdString();
        EXPECT_EQ(a.status()->text(), "✓ Added " + c.token.surface + " to Anki") << c.name;
        const QList<AnkiNote> notes = fakes->saved();
        ASSERT_EQ(notes.size(), 1) << c.name;
        const AnkiNote& n = notes.first();
        EXPECT_EQ(n.word, c.want.word) << c.name;
        EXPECT_EQ(n.meaning, c.want.meaning) << c.name;
        EXPECT_EQ(n.sentence, c.want.sentence) << c.name;
        EXPECT_EQ(n.sentence_translation, c.want.sentence_translation) << c.name;
        EXPECT_EQ(n.pos, c.want.pos) << c.name;
        // The reading belongs to the sentence finally stored, so with an example it is the
        // example's reading.
        EXPECT_EQ(n.sentence_reading, "R:" + c.want.sentence) << c.name;
        // The dictionary is asked for an example only if the clicked text is the word alone,
        // whether or not one is found.
        EXPECT_EQ(!example_asks.isEmpty(), c.asks_example) << c.name;
        o->close();
    }
}

TEST_F(AutoSave, FailuresReachTheStatusLine) {
    ClickLookupOverlay* o = saving();
    OverlayTestAccess a(*o);
    a.auto_save(Token{"ぴよ", "ぴよ", "ぴよ", {}, {}, {}, {}}, "ぴよ");
    // Known before any worker is needed, so the status is already set when auto_save returns.
    EXPECT_EQ(a.status()->text(), "Auto-save failed: No dictionary entry for ぴよ");
    EXPECT_TRUE(fakes->saved().isEmpty());

    // The same word twice: Anki refuses the second as a duplicate.
    const Token cat{"猫", "猫", "ねこ", {}, {}, {}, {}};
    a.auto_save(cat, "猫がいる");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.status()->text() == "✓ Added 猫 to Anki"; }, 5000));
    a.auto_save(cat, "猫がいる");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return a.status()->text() == "Auto-save failed: cannot create note because it is a duplicate"; }, 5000))
        << a.status()->text().toStdString();
    EXPECT_EQ(fakes->saved().size(), 1);
}

TEST_F(AutoSave, AnkiDownStillOpensThePopupAndTranslatorNeverSaves) {
    cfg.click_lookup_auto_save = true;
    fakes->anki_error = "AnkiConnect isn't running";
    ClickLookupOverlay* o = saving();
    OverlayTestAccess a(*o);
    // Writes the handle straight into the overlay, with neither picker nor poll; no window in the
    // fake layer has it.
    a.attach(0x42);
    a.lines() = {OcrLine{"猫がいる", {}}};
    a.targets() = {{QRect(50, 50, 40, 20), 0, Token{"猫", "猫", "ねこ", {}, {}, {}, {}}}};
    QSignalSpy picked(o, &ClickLookupOverlay::word_selected);
    // Moves onto the word before pressing, as a real pointer would; (60, 60) lies inside the
    // target.
    move(o, QPoint(60, 60));
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(60, 60));
    // The popup is asked for during the click itself and does not wait for Anki, which fails only
    // later.
    ASSERT_EQ(picked.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return a.status()->text() == "Auto-save failed: AnkiConnect isn't running"; }, 5000))
        << a.status()->text().toStdString();

    // A save would succeed from here on, so an empty deck at the end proves that none was tried.
    fakes->anki_error.clear();
    a.mode() = "translator";
    a.set_status("before");
    move(o, QPoint(61, 60));
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(61, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.status()->text() == "Translated"; }, 5000));
    // Time for a stray save to reach the deck before it is found empty.
    QTest::qWait(50);
    EXPECT_TRUE(fakes->saved().isEmpty());
    EXPECT_EQ(picked.size(), 1);
}

// ---- Free Click and drag ----

class FreeClick : public Live {
protected:
    // Where a rectangle of the click box around (400, 300) lies in the grab,
    // which has room around the box.
    static QRect in_click(const QRect& r) {
        // The click box is 340×64 with the click at its centre: 400 - 170 = 230 and 300 - 32 =
        // 268.
        return r.translated(
            sorvane::capture::plan_click_grab(QRect(230, 268, 340, 64), QRect(0, 0, 4000, 4000)).keep.topLeft());
    }
    // Gives null unless there is exactly one entry, so a missing box and a surplus one both fail
    // the caller's check.
    std::shared_ptr<LiveResult> only_entry(OverlayTestAccess& a) {
        return a.live_results().size() == 1 ? a.live_results().first() : nullptr;
    }
};

TEST_F(FreeClick, TheClickBoxIsCentredAndClipped) {
    struct Case {
        const char* name;
        QPoint pos;
        QRect want;
    };
    ClickLookupOverlay* o = live();
    OverlayTestAccess a(*o);
    const int w = o->width(), h = o->height();
    // Held scans keep the three entries pending; in dictionary mode a finished one would leave the
    // list.
    fakes->hold("scan0");
    fakes->hold("scan1");
    fakes->hold("scan2");
    // Clipping cuts the box and does not shift it: at x = 5 it would span -165 to 175, so 175 px
    // remain. In the corner a quarter is left, 170×32.
    const QList<Case> cases = {
        {"middle", QPoint(400, 300), QRect(230, 268, 340, 64)},
        {"5 px from the left", QPoint(5, 300), QRect(0, 268, 175, 64)},
        {"top-left corner", QPoint(0, 0), QRect(0, 0, 170, 32)},
    };
    for (const Case& c : cases) {
        grabs.clear();
        a.handle_live_click(c.pos);
        ASSERT_FALSE(a.live_results().isEmpty()) << c.name;
        EXPECT_EQ(a.live_results().last()->rect, c.want) << c.name;
        EXPECT_EQ(a.live_results().last()->state, "pending") << c.name;
        // The box with room around it, within the overlay.
        const QRect grab = sorvane::capture::plan_click_grab(c.want, o->rect()).grab;
        EXPECT_EQ(grabs, QList<QRect>{QRect(o->mapToGlobal(grab.topLeft()), grab.size())}) << c.name;
    }
    // A box under 10 px after clipping is ignored.
    o->resize(w, 9);
    // The click box reaches past both edges of the overlay, so its height is the overlay's own: 9
    // px is refused, and 10 px below is accepted.
    a.handle_live_click(QPoint(100, 4));
    EXPECT_EQ(a.live_results().size(), 3);
    o->resize(w, 10);
    a.handle_live_click(QPoint(100, 4));
    EXPECT_EQ(a.live_results().size(), 4);
    Q_UNUSED(h);
}

TEST_F(FreeClick, DragAreasGrowForTheRegularEngineOnly) {
    struct Case {
        const char* name;
        QString engine;
        int height;  // of the overlay
        QRect band;
        std::optional<QRect> want;
    };
    // The regular engine's area grows by 24 px on each side: 16 + 48 = 64, starting at 76. The low
    // overlays then cut the grown area at the top and bottom, to 14 px, which is refused, or 15
    // px, which is accepted. Paddle keeps the drawn area.
    const QList<Case> cases = {
        {"regular 16 px", "regular", 600, QRect(100, 100, 16, 16), QRect(76, 76, 64, 64)},
        {"paddle 16 px", "paddle", 600, QRect(100, 100, 16, 16), QRect(100, 100, 16, 16)},
        {"14 px after clipping", "regular", 14, QRect(100, 0, 20, 10), std::nullopt},
        {"15 px after clipping", "regular", 15, QRect(100, 0, 20, 10), QRect(76, 0, 68, 15)},
    };
    // Keeps each accepted area pending, so its entry is still in the list when it is checked.
    fakes->hold("region");
    for (const Case& c : cases) {
        cfg.click_lookup_live_engine = c.engine;
        ClickLookupOverlay* o = live();
        OverlayTestAccess a(*o);
        o->resize(o->width(), c.height);
        grabs.clear();
        a.handle_live_drag(c.band);
        if (!c.want) {
            EXPECT_TRUE(a.live_results().isEmpty()) << c.name;
            EXPECT_TRUE(grabs.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(a.live_results().size(), 1) << c.name;
            EXPECT_EQ(a.live_results().first()->rect, *c.want) << c.name;
            // A drag grabs exactly its area, without the extra room that a click's grab has.
            EXPECT_EQ(grabs, QList<QRect>{QRect(o->mapToGlobal(c.want->topLeft()), c.want->size())}) << c.name;
        }
        o->close();
    }
}

TEST_F(FreeClick, ADictionaryClickSendsTheNearestLineAndLeavesNoBox) {
    // Image pixels of the box around (400, 300), at (230, 268).
    fakes->script({{line_in("遠い行", in_click(QRect(0, 0, 100, 12))), line_in("近い行", in_click(QRect(150, 26, 80, 14)))}});
    ClickLookupOverlay* o = live();
    OverlayTestAccess a(*o);
    QSignalSpy picked(o, &ClickLookupOverlay::word_selected);
    // In box coordinates the click is at (170, 32), inside the second line, which spans 150 to 229
    // across and 26 to 39 down.
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() == 1; }, 5000));
    EXPECT_EQ(picked[0][0].toString(), "近い行");
    // The line's rectangle is moved back into the overlay: 230 + 150 = 380 and 268 + 26 = 294.
    EXPECT_EQ(picked[0][1].toPoint(), o->mapToGlobal(QRect(380, 294, 80, 14).center()));
    const auto shot = picked[0][2].value<std::optional<QPixmap>>();
    ASSERT_TRUE(shot);
    // The picture handed to the popup is cut back to the click box, although the grab was larger.
    EXPECT_EQ(shot->size(), QSize(340, 64));
    EXPECT_TRUE(a.live_results().isEmpty());

    // A drag sends all its text, trimmed, and its area's centre.
    QTest::mousePress(o, Qt::LeftButton, {}, QPoint(100, 100));
    move(o, QPoint(199, 149));
    QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(199, 149));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() == 2; }, 5000));
    EXPECT_EQ(picked[1][0].toString(), "全部の文");
    // The drag marks 100×50 at (100, 100); grown by 24 px on each side that is 148×98 at (76, 76).
    EXPECT_EQ(picked[1][1].toPoint(), o->mapToGlobal(QRect(76, 76, 148, 98).center()));
    EXPECT_EQ(picked[1][2].value<std::optional<QPixmap>>()->size(), QSize(148, 98));
    EXPECT_TRUE(a.live_results().isEmpty());
}

TEST_F(FreeClick, TheClickPointAndLineBoxFollowTheGrabsPixelRatio) {
    dpr = 2.0;
    // In image pixels: the click at (400, 300) is (340, 64) in the box.
    // The grab has room around the box: the box starts at twice (64, 32).
    const QPoint keep(128, 64);
    // Placed so that a click left unscaled picks the wrong line: (170, 32) is 110 px to the right
    // of the first but 130 px short of the second, while the scaled (340, 64) lies inside the
    // second.
    fakes->script({{line_in("左上", QRect(0, 0, 60, 20).translated(keep)),
                   line_in("真ん中", QRect(300, 56, 80, 20).translated(keep))}});
    ClickLookupOverlay* o = live();
    OverlayTestAccess a(*o);
    a.mode() = "translator";
    // Keeps the entry pending, so its rectangle can be read before the translation lands.
    fakes->hold("tr:真ん中");
    a.handle_live_click(QPoint(400, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes->sent_texts() == QStringList{"真ん中"}; }, 5000));
    QTest::qWait(20);
    const auto entry = only_entry(a);
    ASSERT_TRUE(entry);
    // The entry shrinks from the click box to the chosen line, halved back into overlay pixels:
    // 300, 56, 80, 20 becomes 150, 28, 40, 10.
    EXPECT_EQ(entry->rect, QRect(230 + 150, 268 + 28, 40, 10));
    EXPECT_EQ(entry->state, "pending");
}

TEST_F(FreeClick, TranslatorResultsAndFailures) {
    struct Case {
        const char* name;
        QString line;       // "!fail" makes the OCR fail
        QString error;      // of the translation
        QString want_state;
        QString want_text;
        QString want_status;
    };
    // A failed recognition puts its message in the box and leaves the status alone; a translation,
    // good or bad, writes both. The engine's own text is shown only when it is missing, while
    // other engine errors read "(nothing found)".
    const QList<Case> cases = {
        {"translated", "ねこ", {}, "translated", "EN:ねこ", "Translated"},
        {"translation failed", "いぬ", "quota used up", "error", "(translation failed: quota used up)",
         "Translation failed: quota used up"},
        {"recognition failed", "!fail", {}, "error", "(nothing found)", "unchanged"},
        // An engine that can never read anything says so instead.
        {"engine missing", "!missing", {}, "error", "Paddle OCR is not included in this build.", "unchanged"},
    };
    for (const Case& c : cases) {
        fakes->script({{line_in(c.line, QRect(150, 20, 40, 20))}}, true);
        {
            std::lock_guard lock(fakes->m);
            fakes->translate_errors[c.line] = c.error;
        }
        cfg.click_lookup_mode = "translator";
        ClickLookupOverlay* o = live();
        OverlayTestAccess a(*o);
        // A marker text, so a case can tell that the status was left untouched.
        a.set_status("unchanged");
        a.handle_live_click(QPoint(400, 300));
        const auto entry = only_entry(a);
        ASSERT_TRUE(entry) << c.name;
        // The test's own pointer keeps the entry readable whatever the overlay does with its list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return entry->state != "pending"; }, 5000)) << c.name;
        EXPECT_EQ(entry->state, c.want_state) << c.name;
        EXPECT_EQ(entry->text, c.want_text) << c.name;
        EXPECT_EQ(a.status()->text(), c.want_status) << c.name;
        EXPECT_EQ(only_entry(a), entry) << c.name << ": the box stays";
        o->close();
    }
}

TEST_F(FreeClick, AFailedBoxGoesWithAnEngineSwitchOrANewScan) {
    ClickLookupOverlay* o = live("watch");
    OverlayTestAccess a(*o);
    a.attach(0x42);
    auto box = [](const char* state) {
        auto entry = std::make_shared<LiveResult>();
        entry->state = state;
        entry->text = QStringLiteral("(nothing found)");
        return entry;
    };
    // Either step must drop the failed box and leave the pending and translated ones.
    const std::function<void()> steps[] = {[&] { a.engine_btn()->click(); }, [&] { o->trigger_scan(); }};
    for (const auto& step : steps) {
        const auto pending = box("pending"), translated = box("translated");
        a.live_results() = {box("error"), pending, translated};
        step();
        // Compares pointers, so the same two entries have to remain, in their old order.
        EXPECT_EQ(a.live_results(), (QList<std::shared_ptr<LiveResult>>{pending, translated}));
    }
}

TEST_F(FreeClick, ResultsFindTheirOwnEntryAndTheModeOfTheMoment) {
    // Handed out by call number, so the first scan to start gets "一つ目" even if it finishes last.
    fakes->script({{line_in("一つ目", QRect(150, 20, 40, 20))}, {line_in("二つ目", QRect(150, 20, 40, 20))}});
    ClickLookupOverlay* o = live();
    OverlayTestAccess a(*o);
    QSignalSpy picked(o, &ClickLookupOverlay::word_selected);
    // Two clicks on the same spot; the second's result comes first. The
    // second click waits until the first scan has its call number.
    fakes->hold("scan0");
    a.handle_live_click(QPoint(400, 300));
    ASSERT_TRUE(scans_reach(1));
    a.handle_live_click(QPoint(400, 300));
    ASSERT_EQ(a.live_results().size(), 2);
    // Both entries have the same place and state, so only the pointer tells which one is removed
    // when the second result arrives.
    const auto first = a.live_results().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() == 1; }, 5000));
    EXPECT_EQ(picked[0][0].toString(), "二つ目");
    ASSERT_EQ(a.live_results().size(), 1);
    EXPECT_EQ(a.live_results().first(), first);

    // The mode flips while the first is pending: it is translated.
    a.mode_btn()->click();
    ASSERT_EQ(o->mode(), "translator");
    fakes->release("scan0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->state == "translated"; }, 5000));
    EXPECT_EQ(first->text, "EN:一つ目");
    // The mode is read when the result arrives, so the first click is translated in place and asks
    // for no popup.
    EXPECT_EQ(picked.size(), 1);

    // A result after Clear still asks for the popup; no box comes back.
    a.mode_btn()->click();
    // The call count is not restarted; this is the third call, past the end of a list of one, so
    // it gets the last entry, which is this line.
    fakes->script({{line_in("消えた", QRect(150, 20, 40, 20))}});
    // Two calls have been made, so the next one is "scan2". The hold must be in place before the
    // click starts it.
    fakes->hold(QStringLiteral("scan%1").arg(fakes->call_count()));
    a.handle_live_click(QPoint(400, 300));
    o->trigger_clear();
    EXPECT_TRUE(a.live_results().isEmpty());
    fakes->release_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() == 2; }, 5000));
    EXPECT_EQ(picked[1][0].toString(), "消えた");
    EXPECT_TRUE(a.live_results().isEmpty());
}

TEST_F(FreeClick, AResultEndingDuringTheCloseFindsNoOverlay) {
    for (const char* mode : {"dictionary", "translator"}) {
        SCOPED_TRACE(mode);
        cfg.click_lookup_mode = mode;
        ClickLookupOverlay* o = live();
        const QPointer<ClickLookupOverlay> alive(o);
        // Collects both signals in one list, so a popup asked for at any point of the close would
        // show up.
        QStringList order;
        QObject::connect(o, &ClickLookupOverlay::word_selected, o,
                         [&](const QString& text) { order << "word_selected:" + text; });
        QObject::connect(o, &ClickLookupOverlay::closed, o, [&] { order << "closed"; });
        fakes->hold("region");
        OverlayTestAccess(*o).handle_live_drag(QRect(100, 100, 100, 50));
        // The read ends within the close's wait for its worker.
        fakes->release("region");
        o->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
        // Time for a result still queued at the deletion to be delivered, which must not happen.
        QTest::qWait(50);
        EXPECT_EQ(order, QStringList{"closed"});
        // Matters for the translator round, where a late result would start a translation and not
        // a popup.
        EXPECT_TRUE(fakes->sent_texts().isEmpty());
    }
}

// ---- Inline line translation ----

class Lines : public Live {
protected:
    ClickLookupOverlay* translating() {
        cfg.click_lookup_mode = "translator";
        ClickLookupOverlay* o = live("watch");
        OverlayTestAccess a(*o);
        a.attach(0x42);
        a.lines() = {OcrLine{"一行目", {}}, OcrLine{"二行目", {}}};
        a.targets() = {{QRect(10, 10, 20, 20), 0, {}}, {QRect(30, 10, 20, 20), 0, {}}, {QRect(10, 50, 20, 20), 1, {}}};
        return o;
    }
    // The move puts the pointer over the word before the press, as in real use.
    void click(ClickLookupOverlay* o, QPoint pos) {
        move(o, pos);
        QTest::mouseClick(o, Qt::LeftButton, {}, pos);
    }
};

TEST_F(Lines, OneWorkerPerLineAndAFailureSticks) {
    ClickLookupOverlay* o = translating();
    OverlayTestAccess a(*o);
    fakes->translate_errors["二行目"] = "quota used up";
    fakes->hold("tr:一行目");
    click(o, QPoint(15, 15));
    click(o, QPoint(35, 15));  // another word of the same line
    // Both clicks share the one running request, because requests are kept by line and not by
    // word.
    EXPECT_TRUE(a.line_in_flight(0));
    click(o, QPoint(15, 55));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.translations().contains(1); }, 5000));
    EXPECT_EQ(a.translations().value(1), "(translation failed: quota used up)");
    EXPECT_EQ(a.status()->text(), "Translation failed: quota used up");
    EXPECT_FALSE(a.translations().contains(0)) << "the other line is still running";
    // The failure text counts as this line's translation, so clicking again must not send it a
    // second time.
    click(o, QPoint(15, 55));
    fakes->release_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.translations().contains(0); }, 5000));
    EXPECT_EQ(a.translations().value(0), "EN:一行目");
    EXPECT_EQ(a.status()->text(), "Translated");
    EXPECT_FALSE(a.line_in_flight(0));
    QTest::qWait(50);
    QStringList sent = fakes->sent_texts();
    sent.sort();  // the two workers start in either order
    // Four clicks sent two texts: the repeated word and the failed line added none.
    EXPECT_EQ(sent, (QStringList{"一行目", "二行目"}));
}

TEST_F(Lines, TwoLinesFinishInEitherOrder) {
    for (int first_done : {0, 1}) {
        ClickLookupOverlay* o = translating();
        OverlayTestAccess a(*o);
        // Holds the line that is to finish second, so the order of arrival is certain although
        // both workers run at once.
        const QString late = first_done == 0 ? "tr:二行目" : "tr:一行目";
        fakes->hold(late);
        a.request_translation(0, "一行目");
        a.request_translation(1, "二行目");
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.translations().contains(first_done); }, 5000)) << first_done;
        EXPECT_EQ(a.translations().size(), 1);
        EXPECT_TRUE(a.line_in_flight(1 - first_done));
        fakes->release(late);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.translations().size() == 2; }, 5000)) << first_done;
        EXPECT_EQ(a.translations().value(0), "EN:一行目");
        EXPECT_EQ(a.translations().value(1), "EN:二行目");
        // Painted in the order they arrived, so the newer caption lies on top.
        std::vector<int> painted;
        for (const auto& [line, text] : a.translations()) painted.push_back(line);
        // The map keeps the order of insertion and not of line numbers, so the order differs
        // between the two rounds.
        EXPECT_EQ(painted, (std::vector<int>{first_done, 1 - first_done}));
        o->close();
    }
}

TEST_F(Lines, AnOldScansResultNeverWritesTheNewMaps) {
    ClickLookupOverlay* o = translating();
    OverlayTestAccess a(*o);
    // Ends within the stop wait, so its result is queued, not parked. The
    // wait blocks this thread: another one lets the old line go.
    fakes->hold("tr:古い行");
    a.request_translation(0, "古い行");
    // Has its own share of the fakes and lets the line go after 100 ms, while reset_scan_results
    // blocks this thread.
    std::thread releaser([f = fakes] {
        QThread::msleep(100);
        f->release("tr:古い行");
    });
    a.reset_scan_results();
    releaser.join();
    // Holds the new request for the same line number, so any translation seen in the next check
    // could only be the old one.
    fakes->hold("tr:新しい行");
    a.request_translation(0, "新しい行");
    // Runs the event loop, where the old worker's queued result would now be delivered.
    QTest::qWait(200);
    EXPECT_TRUE(a.translations().empty());
    EXPECT_TRUE(a.line_in_flight(0));
    fakes->release("tr:新しい行");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.translations().contains(0); }, 5000));
    EXPECT_EQ(a.translations().value(0), "EN:新しい行");
}

}  // namespace
