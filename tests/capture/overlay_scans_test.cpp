// Scans, painting, pointer input and frozen lookups of the capture
// overlay, offscreen with fake OCR and a fake grabber.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <mutex>

#include "capture/overlay_captions.h"
#include "core/config.h"
#include "core/thread_parking.h"
#include "overlay_fixture.h"
#include "support/qt_printers.h"

using namespace sorvane::capture;
using sorvane::core::Config;
using sorvane::recognition::OcrLine;
using sorvane::recognition::OcrUnit;

namespace {

// One line per call of `words`, one unit per character at 20 px steps.
OcrLine line_at(const QString& text, int y) {
    // Boxes start at x = 10 and sit edge to edge, so "あい" at y = 0 gives units at (10, 0) and (30,
    // 0), both 20 by 20. The tests below rely on these positions.
    OcrLine line{text, {}};
    int x = 10;
    for (QChar c : text) {
        line.units.append(OcrUnit{QString(c), QRect(x, y, 20, 20)});
        x += 20;
    }
    return line;
}

// Replaces the overlay's outside services with ones a test can steer: a tokenizer whose target
// counts are easy to predict, scripted scans that can be held and let go, and no manga detector.
// Tests then either wait for a scan to come through the event loop or hand results straight to
// on_scan_done.
class Scans : public sorvane::capture::testing::Overlay {
protected:
    // The base set-up comes first, so the services assigned here have the last word over anything
    // it puts there.
    void SetUp() override {
        Overlay::SetUp();
        // One token per character.
        services.tokenize = [](const QString& text) {
            // The full stop gives no token, so it adds no click target: "友達" makes two targets,
            // and "友達。" would make two as well.
            QList<sorvane::language::Token> tokens;
            for (QChar c : text)
                if (c != u'。') tokens.append({QString(c), QString(c), {}, {}, {}, {}, {}});
            return tokens;
        };
        // The lambda copies the shared pointer instead of capturing this, so the fakes stay alive
        // for a worker that still holds the function after the fixture has dropped its own
        // reference.
        services.scan_lines = [f = fakes](const QImage& image, const QString&, sorvane::recognition::ScanLayout) { return f->scan(image); };
        // With no detector the manga engine has no whole-page scan to run. The manga tests depend
        // on this for their status text, and on targets not being replaced by a scan.
        services.manga_detector_installed = [] { return false; };
    }
    void TearDown() override {
        // Held scans let go, so no worker waits forever.
        fakes->release_all();
        Overlay::TearDown();
    }

    std::shared_ptr<sorvane::capture::testing::HeldScans> fakes =
        std::make_shared<sorvane::capture::testing::HeldScans>();
};

// Calls on_scan_done directly, so there is no worker to wait for and each result can be checked on
// the next line.
TEST_F(Scans, OffsetsRatiosAndCountTexts) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    const QList<OcrLine> lines{line_at("あい", 0)};
    const QList<ClickTarget> targets{{QRect(10, 0, 20, 20), 0, {}}, {QRect(30, 0, 20, 20), 0, {}}};

    // The offset moves a result from grab coordinates to overlay coordinates, for units and
    // targets alike: い at x = 30 lands at 30 + 120 = 150, and the first target at 10 + 120 = 130.
    // Both get y = 0 + 400.
    a.on_scan_done(lines, targets, QPoint(120, 400), 1.0);
    EXPECT_EQ(a.lines()[0].units[1].rect, QRect(150, 400, 20, 20));
    EXPECT_EQ(a.targets()[0].rect, QRect(130, 400, 20, 20));
    EXPECT_EQ(a.status()->text(), "2 words found — click one, right-click or Close to exit");
    a.on_scan_done(lines, targets, QPoint(0, 0), 1.0);
    EXPECT_EQ(a.targets()[0].rect, QRect(10, 0, 20, 20));
    a.on_scan_done(lines, targets, std::nullopt, 1.0);
    EXPECT_EQ(a.lines(), lines);
    // A grab at a device pixel ratio of 2 holds twice the overlay's pixels.
    a.on_scan_done(lines, targets, std::nullopt, 2.0);
    // Positions and sizes are both divided by the ratio: x = 30 becomes 15, and a 20 px box
    // becomes 10 px.
    EXPECT_EQ(a.targets()[1].rect, QRect(15, 0, 10, 10));
    EXPECT_EQ(a.lines()[0].units[0].rect, QRect(5, 0, 10, 10));

    // The regular count is of targets, not lines: one line with twenty targets reads as 20 words.
    // One target takes the singular, zero the plural.
    QList<ClickTarget> twenty;
    for (int i = 0; i < 20; ++i) twenty.append({QRect(i * 10, 0, 10, 10), 0, {}});
    a.on_scan_done(lines, twenty, std::nullopt, 1.0);
    EXPECT_EQ(a.status()->text(), "20 words found — click one, right-click or Close to exit");
    a.on_scan_done({}, {}, std::nullopt, 1.0);
    EXPECT_EQ(a.status()->text(), "0 words found — click one, right-click or Close to exit");
    a.on_scan_done(lines, twenty.mid(0, 1), std::nullopt, 1.0);
    EXPECT_EQ(a.status()->text(), "1 word found — click one, right-click or Close to exit");
    a.engine() = "manga";
    // The manga engine counts lines instead, one per bubble. Three lines go in with twenty
    // targets, so a count taken from the wrong list would show up as 20.
    a.on_scan_done({line_at("あ", 0), line_at("い", 30), line_at("う", 60)}, twenty, std::nullopt, 1.0);
    EXPECT_EQ(a.status()->text(),
              "3 bubbles found — click one, or drag to select a missed bubble, right-click or Close to exit");
}

TEST_F(Scans, FrozenScansItsShotAndIgnoresScanAndClear) {
    fakes->script({{line_at("友達", 40)}});
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    // Read before the wait below runs the event loop, so this is the text shown while the first
    // scan is under way. The frozen overlay starts that scan without trigger_scan being called.
    EXPECT_EQ(a.status()->text(), "Scanning for text...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.targets().size() == 2; }, 5000));
    EXPECT_EQ(a.status()->text(), "2 words found — click one, right-click or Close to exit");
    EXPECT_EQ(fakes->scanned_sizes().value(0), o->screen()->geometry().size());
    // Both calls must leave a frozen overlay as it is. Unchanged targets and status show that
    // nothing was wiped, and the call count of 1 that no second scan reached the engine.
    o->trigger_scan();
    o->trigger_clear();
    EXPECT_EQ(a.targets().size(), 2);
    EXPECT_EQ(a.status()->text(), "2 words found — click one, right-click or Close to exit");
    EXPECT_EQ(fakes->call_count(), 1);
}

TEST_F(Scans, FailuresAndMissingPictures) {
    struct Case {
        const char* name;
        std::function<QList<OcrLine>()> scan;
        bool null_grab;
        QString engine;
        QString want;
    };
    // Whether the engine throws its own OcrError or some other exception, the message must follow
    // "Scan failed: " exactly once. An empty grab takes the same prefix, while a missing detector
    // is reported as a mode with dragging still on offer.
    const Case cases[] = {
        {"engine error", [] () -> QList<OcrLine> { throw sorvane::recognition::OcrError("Tesseract is missing"); },
         false, "regular", "Scan failed: Tesseract is missing"},
        {"other error, prefixed once", [] () -> QList<OcrLine> { throw std::runtime_error("bad image"); }, false,
         "regular", "Scan failed: bad image"},
        {"no picture", nullptr, true, "regular", "Scan failed: couldn't capture the screen"},
        {"manga without its detector", nullptr, false, "manga",
         "Manga mode — drag to select a bubble (whole-page auto-scan is unavailable: the manga detector model is "
         "missing), right-click or Close to exit"},
    };
    for (const Case& c : cases) {
        // The overlay goes on reading its config after it is built, as the opacity check further
        // down shows. The config therefore has to outlive this loop step, which a local variable
        // would not.
        Config& local = keep();
        local.click_lookup_frozen_engine = c.engine;
        OverlayServices s = services;
        if (c.scan) s.scan_lines = [scan = c.scan](const QImage&, const QString&, sorvane::recognition::ScanLayout) { return scan(); };
        if (c.null_grab) s.grab = [](QScreen*, const QRect&) { return QPixmap(); };
        services = s;
        ClickLookupOverlay* o = make(local);
        OverlayTestAccess a(*o);
        // An EXPECT and not an ASSERT, so one failing row is reported by name and the remaining
        // rows still run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.status()->text() == c.want; }, 5000))
            << c.name << ": " << a.status()->text().toStdString();
    }
}

TEST_F(Scans, ScanAndClearInLiveMode) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    // Without an attached window there is nothing to scan: the request ends in a hint, the submode
    // stays "free" and the fake engine is not called.
    o->trigger_scan();
    EXPECT_EQ(a.status()->text(), "Attach to a window first before scanning");
    EXPECT_EQ(a.live_submode(), "free");
    EXPECT_EQ(fakes->call_count(), 0);

    a.attach(0x42);
    a.live_results() = {std::make_shared<LiveResult>()};
    fakes->script({{line_at("あいう", 10)}});
    // Holds go by call order: "scan0" is the first scan, "scan1" the second. The hold must be in
    // place before the scan is triggered, or the result could arrive before Clear is tried.
    fakes->hold("scan0");
    o->trigger_scan();
    // A scan that does start also switches the submode to "watch" and brings up the scan button.
    EXPECT_EQ(a.live_submode(), "watch");
    EXPECT_FALSE(a.scan_btn()->isHidden());
    EXPECT_EQ(a.status()->text(), "Scanning...");
    EXPECT_EQ(a.live_results().size(), 1);  // Free Click results stay
    // Clear while the scan runs: wiped now, the result is still drawn later.
    o->trigger_clear();
    EXPECT_EQ(a.status()->text(), "Cleared");
    EXPECT_TRUE(a.live_results().isEmpty());
    fakes->release("scan0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.targets().size() == 3; }, 5000));
    // Attached, a right click belongs to the window below.
    EXPECT_EQ(a.status()->text(), "3 words found — click one, or Close to exit");
}

// Replacing a scan must not block the interface on the old one. The slow thread is parked to
// finish by itself, and its late result must not overwrite the newer one.
TEST_F(Scans, AnEngineSwitchParksASlowScanAndShowsTheNewResult) {
    fakes->script({{line_at("古い", 0)}, {line_at("新しい", 0)}});
    fakes->hold("scan0");
    cfg.click_lookup_frozen_engine = "paddle";  // the next one scans too
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    // The count is not tied to this overlay, so the test compares with the value from before the
    // switch and not with zero.
    const int parked_before = sorvane::core::parked_thread_count();
    a.engine_btn()->click();
    // Not waited for: the new result is in while the slow scan still runs.
    EXPECT_EQ(sorvane::core::parked_thread_count(), parked_before + 1);
    // The two scripted texts differ in length, so the target count tells them apart: 古い would give
    // 2, 新しい gives 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.targets().size() == 3; }, 5000));
    // One return at this point is the second scan's. The first is still held, which proves that
    // the new result did not wait for it.
    EXPECT_EQ(fakes->returned_count(), 1);
    // The parked scan ends later and is heard by nobody.
    fakes->release("scan0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sorvane::core::parked_thread_count() == parked_before; }, 10000));
    // Gives anything the parked scan might have queued its turn, so that the checks below would
    // notice a stale result being applied.
    QCoreApplication::processEvents();
    EXPECT_EQ(fakes->returned_count(), 2);
    EXPECT_EQ(a.targets().size(), 3);
    EXPECT_EQ(a.lines().value(0).text, "新しい");
}

// Covers the other way a scan can be replaced: the old one has already finished and its result is
// waiting in the event queue. Stopping the thread is no help there, so the overlay has to
// recognise the result as stale and drop it.
TEST_F(Scans, AResultQueuedByAReplacedScanIsDropped) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    a.attach(0x42);
    fakes->script({{line_at("古い", 0)}, {line_at("新しい", 0)}});
    fakes->hold("scan0");
    fakes->hold("scan1");
    o->trigger_scan();
    // The first ends while the second's grab is taken, so within the wait
    // that replaces it: its result is queued, not cut off. The second is
    // held until that result would have been applied.
    during_grab = [this] { fakes->release("scan0"); };
    o->trigger_scan();
    // Cleared so that a later grab does not call the hook again.
    during_grab = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes->returned_count() == 1; }, 20000));
    QTest::qWait(200);  // its queued result has had its turn
    // Had the old result been applied, 古い would have left two targets here and the status would no
    // longer read "Scanning...".
    EXPECT_TRUE(a.targets().isEmpty());
    EXPECT_EQ(a.status()->text(), "Scanning...");
    fakes->release("scan1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.targets().isEmpty(); }, 5000));
    EXPECT_EQ(a.lines().value(0).text, "新しい");
}

// The cases at 50 both fall on a half: 235 gives 117.5 and goes up to the even 118, while 45 gives
// 22.5 and goes down to the even 22. Plain rounding up would give 23 for the second. An opacity of
// 150 counts as 100, and -5 as 0.
TEST(Tint, HalfToEvenAndClampedOpacity) {
    struct Case {
        int alpha, opacity, want;
    };
    for (const Case& c : {Case{235, 50, 118}, Case{45, 50, 22}, Case{200, 150, 200}, Case{200, -5, 0},
                          Case{255, 0, 0}, Case{255, 100, 255}}) {
        const QColor out = tint(QColor(10, 20, 30, c.alpha), c.opacity);
        EXPECT_EQ(out.alpha(), c.want) << c.alpha << " at " << c.opacity;
        // QColor::rgb() reports an opaque alpha, so this compares the colour channels alone and
        // shows that tint leaves them untouched.
        EXPECT_EQ(out.rgb(), QColor(10, 20, 30).rgb());
    }
}

TEST(CaptionPlacement, LineCaptions) {
    const int W = 1000, H = 600;
    struct Case {
        const char* name;
        QRect anchor;
        QSize box;
        QRect toolbar;
        QRect want;
    };
    // Below an anchor 5 px stay free: 100 + 20 + 5 = 125. Above it 6 px do: 20 - 40 - 6 = -26,
    // which is left off the screen on purpose. In the last row the caption would start at 455 and
    // run into the toolbar, so it moves under it to 585; 80 px do not fit there, and it is pulled
    // up to 600 - 80 = 520, over the toolbar.
    const Case cases[] = {
        {"below the anchor", QRect(100, 100, 80, 20), QSize(200, 40), QRect(), QRect(100, 125, 200, 40)},
        {"pulled in at the right edge", QRect(950, 100, 40, 20), QSize(116, 40), QRect(), QRect(884, 125, 116, 40)},
        {"never left of 0", QRect(950, 100, 40, 20), QSize(1200, 40), QRect(), QRect(0, 125, 1200, 40)},
        {"above when no room below, unclamped", QRect(100, 20, 80, 570), QSize(200, 40), QRect(),
         QRect(100, -26, 200, 40)},
        {"below the toolbar", QRect(20, 20, 80, 20), QSize(200, 40), QRect(8, 8, 500, 60), QRect(20, 73, 200, 40)},
        {"toolbar at the bottom: pulled up to fit", QRect(20, 430, 80, 20), QSize(200, 80), QRect(8, 520, 500, 60),
         QRect(20, 520, 200, 80)},
    };
    for (const Case& c : cases) EXPECT_EQ(place_line_caption(c.anchor, c.box, W, H, c.toolbar), c.want) << c.name;
}

TEST(CaptionPlacement, DialogueCaptions) {
    const int W = 1000, H = 600;
    struct Case {
        const char* name;
        QRect region;
        QSize box;
        QRect toolbar;
        bool above;
        QRect want;
    };
    // The gaps differ by a pixel between paths. Below it is 7 (300 + 100 + 7 = 407), and asked for
    // above it is also 7 (300 - 60 - 7 = 233), but a caption flipped from below to above keeps 8
    // (500 - 60 - 8 = 432). Past the toolbar it is 7 below and 8 above. With no room on either
    // side, the top is held at 8.
    const Case cases[] = {
        {"below", QRect(100, 300, 400, 100), QSize(400, 60), QRect(), false, QRect(100, 407, 400, 60)},
        {"above", QRect(100, 300, 400, 100), QSize(400, 60), QRect(), true, QRect(100, 233, 400, 60)},
        {"above near the top goes below", QRect(100, 20, 400, 100), QSize(400, 60), QRect(), true,
         QRect(100, 127, 400, 60)},
        {"below near the bottom goes above", QRect(100, 500, 400, 90), QSize(400, 60), QRect(), false,
         QRect(100, 432, 400, 60)},
        {"never closer than 8 to the top", QRect(100, 30, 400, 560), QSize(400, 60), QRect(), false,
         QRect(100, 8, 400, 60)},
        {"kept 8 from the right", QRect(800, 300, 150, 100), QSize(400, 60), QRect(), false, QRect(592, 407, 400, 60)},
        {"below the toolbar", QRect(20, 0, 400, 30), QSize(400, 60), QRect(8, 30, 500, 60), false,
         QRect(20, 97, 400, 60)},
        {"above the toolbar", QRect(20, 500, 400, 60), QSize(400, 60), QRect(8, 420, 500, 60), true,
         QRect(20, 352, 400, 60)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(place_vn_caption(c.region, c.box, W, H, c.toolbar, c.above), c.want) << c.name;
}

// A pointer move without a button, as the window system delivers it.
void move(QWidget* w, QPoint pos) {
    // sendEvent delivers at once, so a test can read the hover or the band on its next line. The
    // event names no button even between a press and a release, so the overlay has to remember the
    // press itself.
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Paints the overlay into a transparent image of its size.
QImage painted(ClickLookupOverlay& o) {
    // Starting from transparent keeps apart what the overlay painted and what it left alone: its
    // faintest fill still has alpha 1.
    QImage image(o.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    OverlayTestAccess(o).paint(painter);
    painter.end();
    return image;
}

// A loose test for the accent colour, since opacity and antialiasing shift the exact value. The
// alpha check rules out unpainted pixels, and the blue limit the near-black background.
bool blurple_at(const QImage& image, QPoint p) {
    const QColor c = image.pixelColor(p);
    return c.alpha() > 0 && c.blue() > c.red() && c.blue() > 150;
}

// Whether any pixel of the area has the accent colour (pens may be dashed).
bool blurple_in(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (blurple_at(image, QPoint(x, y))) return true;
    return false;
}

TEST_F(Scans, PaintingLeavesOutWhatACapturePassMustNotSee) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->setGeometry(0, 0, 400, 300);
    a.attach(0x42);
    a.live_submode() = "watch";
    a.lines() = {line_at("あ", 100)};
    a.targets() = {{QRect(100, 100, 20, 20), 0, {}}};
    a.hover_index() = 0;
    const QImage full = painted(*o);
    // The target's left edge is at x = 100, so this strip from 95 to 98 lies just outside it: the
    // outline is drawn around the word and not over it. The frame is looked for along the
    // overlay's own left edge.
    EXPECT_TRUE(blurple_in(full, QRect(95, 105, 4, 10))) << "outline";
    EXPECT_TRUE(blurple_in(full, QRect(1, 140, 3, 20))) << "frame";

    // While a capture pass runs, the overlay could end up in its own picture. If the system cannot
    // keep it out, everything but the alpha 1 background must go; if it can, the frame may stay,
    // but the word outline is still left out.
    a.set_capturing(true);
    const QImage bare = painted(*o);
    // Not excluded from captures (X11): the background alone.
    for (int y = 0; y < bare.height(); y += 3)
        for (int x = 0; x < bare.width(); x += 3)
            ASSERT_EQ(bare.pixelColor(x, y), QColor(0, 0, 0, 1)) << x << "," << y;
    a.set_capture_excluded(true);
    const QImage excluded = painted(*o);
    EXPECT_TRUE(blurple_in(excluded, QRect(1, 140, 3, 20))) << "the frame stays";
    EXPECT_FALSE(blurple_in(excluded, QRect(95, 105, 4, 10))) << "no outline";
}

TEST_F(Scans, PaintingRubberBandTagAndOpacity) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->setGeometry(0, 0, 400, 300);
    const QImage plain = painted(*o);
    // The band is 80 px high both times, so its width alone decides: 1 px leaves the picture
    // identical, 2 px changes it.
    a.drag_rect() = QRect(50, 50, 1, 80);
    EXPECT_EQ(painted(*o), plain) << "a 1 px band is not drawn";
    a.drag_rect() = QRect(50, 50, 2, 80);
    EXPECT_NE(painted(*o), plain);
    a.drag_rect() = QRect();

    // A box near the top gets its tag inside, 4 px below its top edge.
    a.live_submode() = "vn";
    // With its top edge at 5 the box has no room for a tag above it, so the tag starts at 5 + 4 =
    // 9 and y = 16 falls inside it. For the box at 150 the tag sits above, covering y = 140 and
    // leaving y = 160 clear.
    a.vn_rect() = QRect(40, 5, 300, 100);
    const QImage tagged = painted(*o);
    EXPECT_TRUE(blurple_at(tagged, QPoint(42, 16)));
    a.vn_rect() = QRect(40, 150, 300, 100);
    const QImage outside = painted(*o);
    EXPECT_TRUE(blurple_at(outside, QPoint(42, 140)));
    EXPECT_FALSE(blurple_at(outside, QPoint(42, 160)));

    // Opacity 0: only the background remains.
    cfg.click_lookup_overlay_opacity = 0;
    const QImage none = painted(*o);
    for (int y = 0; y < none.height(); y += 7)
        for (int x = 0; x < none.width(); x += 7) ASSERT_EQ(none.pixelColor(x, y), QColor(0, 0, 0, 1)) << x << "," << y;
}

class Input : public Scans {
protected:
    // A frozen overlay over one line of two words, 0 px from the left edge.
    ClickLookupOverlay* frozen(const QString& engine = "regular") {
        // The wait is for the first scan to settle, since a result arriving later would replace
        // the lines and targets set by hand below. "Manga" matches the status shown when no
        // detector is installed, where no scan result comes.
        cfg.click_lookup_frozen_engine = engine;
        ClickLookupOverlay* o = make(cfg);
        OverlayTestAccess a(*o);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return a.status()->text().contains("found") || a.status()->text().contains("Manga"); }, 5000));
        a.lines() = {OcrLine{"友達がくれた", {}}};
        a.targets() = {{QRect(5, 5, 40, 20), 0, {}}, {QRect(40, 5, 40, 20), 0, {}}, {QRect(300, 300, 40, 20), 0, {}}};
        o->show();
        return o;
    }
};

TEST_F(Input, HoverPicksTheFirstGrownBoxAndAFrozenClickSendsTheLine) {
    ClickLookupOverlay* o = frozen();
    OverlayTestAccess a(*o);
    QSignalSpy picked(o, &ClickLookupOverlay::word_selected);
    // Boxes are tried in order and grown by 4 px for the hover. The second covers x = 40 to 79, so
    // 83 still hits it and 84 does not; at 42 both match and the first is taken.
    move(o, QPoint(42, 10));  // inside both boxes
    EXPECT_EQ(a.hover_index(), 0);
    move(o, QPoint(83, 10));  // 4 px right of the second
    EXPECT_EQ(a.hover_index(), 1);
    move(o, QPoint(84, 10));
    EXPECT_FALSE(a.hover_index());
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(84, 10));
    EXPECT_EQ(picked.size(), 0) << "no word, no lookup";

    move(o, QPoint(20, 10));
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toString(), "友達がくれた");
    // The position sent is the centre of the word's box in global coordinates, not the point that
    // was clicked.
    EXPECT_EQ(picked[0][1].toPoint(), o->mapToGlobal(QRect(5, 5, 40, 20).center()));
    const auto shot = picked[0][2].value<std::optional<QPixmap>>();
    ASSERT_TRUE(shot);
    // 220 px around the word, cut at the screen's top and left edges.
    EXPECT_EQ(shot->size(), QSize(5 + 40 + 220, 5 + 20 + 220));

    move(o, QPoint(310, 310));
    QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(310, 310));
    ASSERT_EQ(picked.size(), 2);
    // Uncut, the picture is the word plus 220 px on both sides: 40 + 440 = 480 by 20 + 440 = 460.
    // The test screen must reach at least 560 by 540 for this to hold.
    EXPECT_EQ(picked[1][2].value<std::optional<QPixmap>>()->size(), QSize(480, 460));

    // The middle button does nothing.
    QTest::mouseClick(o, Qt::MiddleButton, {}, QPoint(310, 310));
    EXPECT_EQ(picked.size(), 2);
    EXPECT_TRUE(o->isVisible());
}

TEST_F(Input, WatchClicksSendNoPicture) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    a.attach(0x42);
    a.live_submode() = "watch";
    a.lines() = {OcrLine{"くれた", {}}};
    a.targets() = {{QRect(50, 50, 40, 20), 0, {}}};
    QSignalSpy picked(o, &ClickLookupOverlay::word_selected);
    move(o, QPoint(60, 60));
    QTest::mousePress(o, Qt::LeftButton, {}, QPoint(60, 60));
    // The pointer moves while pressed but stays on the word. In Watch this draws no band, and the
    // release still counts as a click on it.
    move(o, QPoint(75, 66));
    EXPECT_TRUE(a.drag_rect().isEmpty()) << "no band in Watch";
    QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(75, 66));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toString(), "くれた");
    // The picture argument is an empty optional here, unlike a frozen click, which sends one.
    EXPECT_FALSE(picked[0][2].value<std::optional<QPixmap>>());
}

TEST_F(Input, FifteenPixelsIsAClickAndSixteenADrag) {
    services.read_region = [](const QImage&, const QString&) { return QString(); };
    ClickLookupOverlay* o = frozen("manga");
    OverlayTestAccess a(*o);
    QSignalSpy picked(o, &ClickLookupOverlay::word_selected);
    struct Case {
        int size;
        bool drag;
    };
    // QRect counts both end points, so moving by size - 1 gives a band of exactly that size: from
    // 20 to 34 is 15 px. At 15 the release clicks the hovered word; at 16 it adds one result for
    // the region instead.
    for (const Case& c : {Case{15, false}, Case{16, true}}) {
        // Results pile up across the cases, so the check is on the growth and not on the total.
        const int before = int(a.live_results().size());
        move(o, QPoint(20, 10));  // over the first word
        QTest::mousePress(o, Qt::LeftButton, {}, QPoint(20, 10));
        move(o, QPoint(20 + c.size - 1, 10 + c.size - 1));
        EXPECT_EQ(a.drag_rect().size(), QSize(c.size, c.size));
        QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(20 + c.size - 1, 10 + c.size - 1));
        EXPECT_TRUE(a.drag_rect().isEmpty());
        EXPECT_EQ(a.live_results().size() - before, c.drag ? 1 : 0) << c.size;
    }
    EXPECT_EQ(picked.size(), 1) << "the 15 px band clicked the hovered word";
    ASSERT_FALSE(a.live_results().isEmpty());
    EXPECT_EQ(a.live_results().last()->state, "pending");
    EXPECT_EQ(a.live_results().last()->rect, QRect(20, 10, 16, 16));
}

TEST_F(Input, RightClickAndEscapeCloseOnlyWhenUnattached) {
    cfg.click_lookup_freeze_mode = "live";
    cfg.click_lookup_attached_process = "game.exe";
    for (bool attached : {true, false}) {
        for (bool by_key : {false, true}) {
            // A copy for each combination, so a change made while one overlay closes cannot reach
            // the next, and the process name can be checked on its own.
            Config& local = keep(cfg);
            ClickLookupOverlay* o = make(local);
            OverlayTestAccess a(*o);
            o->show();
            if (attached) a.attach(0x42);
            QSignalSpy closed(o, &ClickLookupOverlay::closed);
            if (by_key)
                QTest::keyClick(o, Qt::Key_Escape);
            else
                QTest::mouseClick(o, Qt::RightButton, {}, QPoint(200, 200));
            EXPECT_EQ(closed.size(), attached ? 0 : 1) << attached << by_key;
            // Leaving the overlay must not forget which program it was attached to, whichever way
            // it was closed.
            EXPECT_EQ(local.click_lookup_attached_process, "game.exe") << attached << by_key;
            // An attached overlay ignores both inputs and is still open, so it is closed here
            // before the next one is shown.
            if (attached) o->close();
        }
    }
}

}  // namespace
