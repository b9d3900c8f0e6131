// The caption window offscreen: its stack, timer, screens and window calls,
// and the box it draws, painted into images.
#include "live_audio/subtitle_overlay.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/config.h"
#include "platform/winapi_backend.h"
#include "support/qt_printers.h"

using namespace sorvane;
using live_audio::CaptionEntry;
using live_audio::SubtitleOverlay;
namespace detail = live_audio::detail;

namespace {

// Counts the paints the toolkit asks for.
class CountingOverlay : public SubtitleOverlay {
public:
    using SubtitleOverlay::SubtitleOverlay;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        SubtitleOverlay::paintEvent(event);
    }
};

std::vector<std::optional<qint64>> ids(const SubtitleOverlay& o) {
    std::vector<std::optional<qint64>> out;
    for (const CaptionEntry& e : o.entries()) out.push_back(e.utterance_id);
    return out;
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class SubtitleOverlayTest : public ::testing::Test {
protected:
    // Windows close (and delete themselves) at the end of each test.
    SubtitleOverlay* make() {
        auto* o = new CountingOverlay(cfg);
        open_.append(o);
        return o;
    }
    void TearDown() override {
        for (const auto& o : open_)
            if (o) o->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    core::Config cfg;
    QList<QPointer<SubtitleOverlay>> open_;
};

TEST_F(SubtitleOverlayTest, StreamingGrowsOnePlaceholderThatTheFinishedUtteranceReplaces) {
    SubtitleOverlay* o = make();
    o->update_streaming("", QString::fromUtf8("こ"));
    ASSERT_EQ(o->entries().size(), 1u);
    EXPECT_EQ(o->entries()[0], (CaptionEntry{std::nullopt, "", ""}));
    for (int i = 0; i < 10; ++i) o->update_streaming(QString(i + 1, QChar(0x3042)), QString::fromUtf8("ん"));
    ASSERT_EQ(o->entries().size(), 1u);
    EXPECT_EQ(o->entries()[0].japanese, QString(10, QChar(0x3042)));
    EXPECT_EQ(o->partial(), QString::fromUtf8("ん"));
    EXPECT_TRUE(o->status().isEmpty());

    o->add_utterance(7, QString::fromUtf8("ああ、そうか"));
    EXPECT_EQ(o->entries(), (std::vector<CaptionEntry>{{7, QString::fromUtf8("ああ、そうか"), ""}}));
    EXPECT_TRUE(o->partial().isEmpty());
    EXPECT_TRUE(o->clear_pending());
}

TEST_F(SubtitleOverlayTest, TheStackKeepsTheNewestThree) {
    SubtitleOverlay* o = make();
    for (qint64 id = 1; id <= 4; ++id) o->add_utterance(id, QString::number(id));
    EXPECT_EQ(ids(*o), (std::vector<std::optional<qint64>>{2, 3, 4}));

    SubtitleOverlay* p = make();
    for (qint64 id = 1; id <= 3; ++id) p->add_utterance(id, QString::number(id));
    p->update_streaming("x", "");
    EXPECT_EQ(ids(*p), (std::vector<std::optional<qint64>>{2, 3, std::nullopt}));
}

TEST_F(SubtitleOverlayTest, TranslationsFillTheirCaptionOnlyAndLeaveTheTimer) {
    auto* o = static_cast<CountingOverlay*>(make());
    o->show();
    for (qint64 id = 1; id <= 4; ++id) o->add_utterance(id, QString::number(id));
    settle();

    // Id 1 was trimmed: nothing changes and nothing is painted.
    const std::vector<CaptionEntry> before = o->entries();
    o->paints = 0;
    o->set_translation(1, "late");
    settle();
    EXPECT_EQ(o->entries(), before);
    EXPECT_EQ(o->paints, 0);

    QTest::qWait(30);
    QTimer* timer = o->findChild<QTimer*>();
    const int left = timer->remainingTime();
    o->set_translation(3, "three");
    settle();
    EXPECT_EQ(o->entries()[1].translation, "three");
    EXPECT_GT(o->paints, 0);
    EXPECT_LE(timer->remainingTime(), left);
}

TEST_F(SubtitleOverlayTest, AStatusWaitsUntilTheCaptionsAreCleared) {
    SubtitleOverlay* o = make();
    o->add_utterance(1, "one");
    o->update_streaming("two", "…");
    o->set_status("Audio capture stopped");
    EXPECT_EQ(o->entries().size(), 2u);
    auto layout = detail::layout_captions(o->entries(), o->partial(), o->status(), 100, "bottom", o->size());
    EXPECT_EQ(layout.blocks.size(), 2u);

    // The countdown runs out.
    QTimer* timer = o->findChild<QTimer*>();
    EXPECT_EQ(timer->interval(), 12000);
    EXPECT_TRUE(timer->isSingleShot());
    timer->start(0);
    QTest::qWait(20);
    EXPECT_TRUE(o->entries().empty());
    EXPECT_TRUE(o->partial().isEmpty());
    EXPECT_EQ(o->status(), "Audio capture stopped");
}

TEST_F(SubtitleOverlayTest, StartsWithTheDownloadNoticeOnThePrimaryScreen) {
    cfg.live_audio_model_size = "small";
    cfg.live_audio_overlay_screen = "no such monitor";
    SubtitleOverlay* o = make();
    EXPECT_EQ(o->status(), QString::fromUtf8("Starting… downloading the \"small\" speech model for the first time (can "
                                             "take several minutes depending on your connection — this only "
                                             "happens once)"));
    QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(o->geometry(), primary->geometry());

    o->setGeometry(10, 10, 300, 200);
    o->set_screen("");
    EXPECT_EQ(o->geometry(), primary->geometry());
    o->setGeometry(10, 10, 300, 200);
    o->set_screen("gone");
    EXPECT_EQ(o->geometry(), primary->geometry());
    o->setGeometry(10, 10, 300, 200);
    o->set_screen(primary->name());
    EXPECT_EQ(o->geometry(), primary->geometry());
}

TEST_F(SubtitleOverlayTest, EachListedScreenTakesTheOverlayAtTheSizeItsLabelSays) {
    const auto screens = live_audio::list_screens();
    ASSERT_EQ(screens.size(), static_cast<size_t>(QGuiApplication::screens().size()));
    SubtitleOverlay* o = make();
    for (const auto& s : screens) {
        o->setGeometry(10, 10, 300, 200);
        o->set_screen(s.name);
        EXPECT_EQ(s.label, QStringLiteral("%1 (%2x%3)").arg(s.name).arg(o->width()).arg(o->height()));
    }
}

class WindowCallRecorder : public platform::Backend {
public:
    explicit WindowCallRecorder(QStringList* calls) : calls_(calls) {}
    void set_window_topmost(platform::WindowHandle, bool on) override { *calls_ << QStringLiteral("topmost %1").arg(on); }
    bool set_display_affinity(platform::WindowHandle, quint32 affinity) override {
        *calls_ << QStringLiteral("affinity %1").arg(affinity);
        return false;
    }

private:
    QStringList* calls_;
};

TEST_F(SubtitleOverlayTest, ShowingMakesTheWindowTopmostAndExcludedWhenAsked) {
    const struct {
        bool exclude;
        QStringList calls;
    } cases[] = {{true, {"topmost 1", "affinity 17"}}, {false, {"topmost 1"}}};
    for (const auto& c : cases) {
        QStringList calls;
        platform::set_backend(std::make_unique<WindowCallRecorder>(&calls));
        cfg.hide_overlays_from_capture = c.exclude;
        SubtitleOverlay* o = make();
        o->show();
        EXPECT_EQ(calls, c.calls) << c.exclude;
        EXPECT_FALSE(o->isActiveWindow());
        o->close();
        platform::set_backend(nullptr);
    }
}

TEST_F(SubtitleOverlayTest, ClosingReportsOnceAndStopsTheTimer) {
    QPointer<SubtitleOverlay> o = make();
    o->show();
    o->add_utterance(1, "one");
    QSignalSpy closed(o.data(), &SubtitleOverlay::closed);
    o->close();
    o->close();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(o->clear_pending());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(o.isNull());
}

// --- layout and painting ---

const QSize kWide(2000, 1200);

std::vector<CaptionEntry> captions(int n, bool translated = true) {
    std::vector<CaptionEntry> out;
    for (int i = 0; i < n; ++i)
        out.push_back({i, QString::fromUtf8("字幕") + QString::number(i), translated ? QStringLiteral("line %1").arg(i) : ""});
    return out;
}

TEST(SubtitleLayout, ScaleSetsTheFontsAndTheTextWidth) {
    const struct {
        int percent;
        int japanese, translation, status, max_width;
    } cases[] = {{100, 16, 13, 11, 900},  {50, 8, 6, 6, 450},     {150, 24, 20, 16, 1350},
                 {200, 32, 26, 22, 1800}, {300, 32, 26, 22, 1800}, {10, 8, 6, 6, 450}};
    for (const auto& c : cases) {
        const auto layout = detail::layout_captions(captions(1), "", "", c.percent, "bottom", kWide);
        ASSERT_EQ(layout.blocks.size(), 1u);
        const auto& block = layout.blocks[0];
        ASSERT_EQ(block.size(), 2u);
        EXPECT_EQ(block[0].font.pointSize(), c.japanese) << c.percent;
        EXPECT_TRUE(block[0].font.bold());
        EXPECT_EQ(block[1].font.pointSize(), c.translation) << c.percent;
        EXPECT_FALSE(block[1].font.bold());
        EXPECT_EQ(layout.max_text_width, c.max_width) << c.percent;

        const auto status = detail::layout_captions({}, "", "Listening…", c.percent, "bottom", kWide);
        ASSERT_EQ(status.blocks.size(), 1u);
        EXPECT_EQ(status.blocks[0][0].font.pointSize(), c.status) << c.percent;
        EXPECT_TRUE(status.blocks[0][0].font.italic());
        EXPECT_EQ(status.blocks[0][0].color, QColor(180, 180, 190, 255));
    }
    // A narrow monitor limits the text width.
    EXPECT_EQ(detail::layout_captions(captions(1), "", "", 100, "bottom", QSize(800, 600)).max_text_width, 760);
}

TEST(SubtitleLayout, OlderCaptionsFadeByTheirPlaceInTheStack) {
    const struct {
        int n;
        std::vector<int> alphas;
    } cases[] = {{1, {255}}, {2, {198, 255}}, {3, {142, 198, 255}}};
    for (const auto& c : cases) {
        const auto layout = detail::layout_captions(captions(c.n), "", "", 100, "bottom", kWide);
        ASSERT_EQ(layout.blocks.size(), c.alphas.size());
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            EXPECT_EQ(layout.blocks[i][0].color, QColor(255, 255, 255, c.alphas[i])) << c.n << " " << i;
            EXPECT_EQ(layout.blocks[i][1].color, QColor(220, 220, 230, c.alphas[i])) << c.n << " " << i;
        }
    }
}

TEST(SubtitleLayout, StatusOnlyWithoutCaptionsAndNothingWhenBothAreEmpty) {
    const auto with_captions = detail::layout_captions(captions(2, false), "", "Listening…", 100, "bottom", kWide);
    ASSERT_EQ(with_captions.blocks.size(), 2u);
    for (const auto& block : with_captions.blocks) {
        ASSERT_EQ(block.size(), 1u);  // no translation, one line
        EXPECT_FALSE(block[0].font.italic());
    }
    const auto nothing = detail::layout_captions({}, "tail", "", 100, "bottom", kWide);
    EXPECT_TRUE(nothing.blocks.empty());
    EXPECT_TRUE(nothing.box.isEmpty());
    EXPECT_TRUE(detail::caption_shape(nothing).isEmpty());

    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    detail::draw_captions(painter, nothing);
    painter.end();
    QImage clear(400, 300, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_EQ(image, clear);
}

TEST(SubtitleLayout, TheTailFollowsOnlyTheNewestCaption) {
    const auto layout = detail::layout_captions(captions(2), QString::fromUtf8("です"), "", 100, "bottom", kWide);
    EXPECT_EQ(layout.blocks[0][0].text, QString::fromUtf8("字幕0"));
    EXPECT_EQ(layout.blocks[1][0].text, QString::fromUtf8("字幕1です"));
    EXPECT_EQ(layout.blocks[1][1].text, "line 1");
}

TEST(SubtitleLayout, PositionsPlaceTheBox) {
    const QSize window(1280, 800);
    const struct {
        const char* position;
        QPoint top_left;
    } cases[] = {{"bottom", {540, 621}},      {"top", {540, 40}},     {"bottom-left", {40, 621}},
                 {"bottom-right", {1041, 621}}, {"top-left", {40, 40}}, {"top-right", {1041, 40}},
                 {"middle", {540, 621}}};
    for (const auto& c : cases) {
        QRect box(0, 0, 200, 100);
        detail::position_box(box, c.position, window);
        EXPECT_EQ(box, QRect(c.top_left, QSize(200, 100))) << c.position;
    }
    // The box of a real layout lands there too.
    const auto layout = detail::layout_captions(captions(1), "", "", 100, "top-right", window);
    EXPECT_EQ(layout.box.right(), 1240);
    EXPECT_EQ(layout.box.top(), 40);
}

TEST(SubtitleLayout, ALongWordWidensTheBoxUpToTheMonitor) {
    const QSize window(1280, 800);
    const std::vector<CaptionEntry> long_word{{1, QString(300, QChar('W')), ""}};
    const auto layout = detail::layout_captions(long_word, "", "", 100, "bottom", window);
    EXPECT_GT(layout.blocks[0][0].measured.width(), 900);
    EXPECT_EQ(layout.box.width(), 1240);

    const auto normal = detail::layout_captions(captions(1), "", "", 100, "bottom", window);
    const int widest = std::max(normal.blocks[0][0].measured.width(), normal.blocks[0][1].measured.width());
    EXPECT_EQ(normal.box.width(), widest + 32);
    int height = 12 + 8;
    for (const auto& line : normal.blocks[0]) height += line.measured.height() + 6;
    EXPECT_EQ(normal.box.height(), height);
}

TEST(SubtitleLayout, TheBoxIsPaintedUnfadedAndTheRestStaysClear) {
    for (int n : {1, 3}) {
        const QSize window(1280, 800);
        const auto layout = detail::layout_captions(captions(n), "", "", 100, "bottom", window);
        QImage image(window, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        detail::draw_captions(painter, layout);
        painter.end();
        const QColor fill = image.pixelColor(layout.box.left() + 4, layout.box.center().y());
        EXPECT_EQ(fill.alpha(), 220) << n;
        EXPECT_NEAR(fill.red(), 20, 1) << n;
        EXPECT_NEAR(fill.blue(), 26, 1) << n;
        EXPECT_EQ(image.pixelColor(layout.box.left() - 2, layout.box.center().y()).alpha(), 0);
        EXPECT_EQ(image.pixelColor(layout.box.topLeft()).alpha(), 0) << "rounded corner";
        // Some text is drawn in the box.
        bool text = false;
        for (int x = layout.box.left(); x <= layout.box.right() && !text; ++x)
            for (int y = layout.box.top(); y <= layout.box.bottom() && !text; ++y)
                text = image.pixelColor(x, y).red() > 150;
        EXPECT_TRUE(text) << n;
    }
}

TEST_F(SubtitleOverlayTest, TheWindowShapeIsTheBox) {
    cfg.live_audio_subtitle_position = "top-left";
    SubtitleOverlay* o = make();
    o->show();
    o->set_status("");
    EXPECT_TRUE((o->mask() & o->rect()).isEmpty());

    o->add_utterance(1, QString::fromUtf8("こんにちは"));
    o->set_translation(1, "Hello");
    const auto layout = detail::layout_captions(o->entries(), "", "", 100, "top-left", o->size());
    EXPECT_EQ(o->mask().boundingRect(), layout.box);
    EXPECT_EQ(detail::caption_shape(layout).boundingRect(), layout.box);
    EXPECT_TRUE(o->mask().contains(layout.box.center()));
    EXPECT_FALSE(o->mask().contains(layout.box.topLeft()));

    // A saved scale shows at the next paint, with a shape to match.
    cfg.live_audio_subtitle_scale = 200;
    o->update();
    settle();
    const auto bigger = detail::layout_captions(o->entries(), "", "", 200, "top-left", o->size());
    EXPECT_EQ(o->mask().boundingRect(), bigger.box);
}

}  // namespace
