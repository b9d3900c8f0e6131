/*
 * Checks where the lookup popup opens, which window calls it makes and how its text line, buttons
 * and header drag behave. The fixture swaps dictionary, tokeniser and workers for small local
 * functions and installs a backend that writes each topmost or affinity call into calls_. A test
 * builds a popup, drives it with key, mouse or button events, then compares the texts in loaded_,
 * the calls in calls_ and the popup's own state. The popup makes no window call before show(), so
 * tests that read calls_ show it first and clear the list between steps.
 */
#include "lookup/popup.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <climits>
#include <memory>
#include <vector>

#include "core/config.h"
#include "platform/winapi_backend.h"
#include "support/qt_printers.h"

using namespace sorvane;
using lookup::LookupPopup;
using lookup::PanelServices;
using lookup::detail::popup_position;

namespace {

// Records the window calls the popup makes.
struct Call {
    // The strings "topmost" and "affinity" tell the two kinds of call apart. For "topmost" the
    // bool is stored as 1 or 0, so one value field serves both kinds and whole call lists can be
    // compared with ==.
    QString what;
    platform::WindowHandle window;
    quint32 value;
    bool operator==(const Call&) const = default;
};

// Holds a plain pointer to the fixture's vector, because the backend itself is handed over to
// platform::set_backend. The vector has to outlive the time the backend is installed; TearDown
// sees to that.
class RecordingBackend : public platform::Backend {
public:
    explicit RecordingBackend(std::vector<Call>* calls) : calls_(calls) {}
    void set_window_topmost(platform::WindowHandle w, bool topmost) override {
        calls_->push_back({QStringLiteral("topmost"), w, topmost});
    }
    bool set_display_affinity(platform::WindowHandle w, quint32 affinity) override {
        calls_->push_back({QStringLiteral("affinity"), w, affinity});
        // Reports that the affinity was not applied. The tests still expect a single affinity call
        // per show, so a false result must not lead to a second try.
        return false;
    }

private:
    std::vector<Call>* calls_;
};

// The rule under test is anchor plus offset, held first to the right and bottom limits and then to
// the left and top ones. QRect::right() is x + width - 1, so the furthest x on desk is 1919 - 440
// = 1479: an anchor at 1910 with offset 20 gives 1930 and comes back to 1479.
TEST(PopupPosition, ClampsIntoTheWorkArea) {
    const QSize size(440, 420);
    const QRect desk(0, 0, 1920, 1040);
    const QRect second(1920, 0, 1280, 1024);
    struct Case {
        const char* name;
        QPoint anchor;
        int dx, dy;
        std::optional<QRect> area;
        QPoint expected;
    };
    // In the "area smaller than the popup" case the right limit is 399 - 440 = -41, left of the
    // area's edge at 100; the left edge wins, so the popup's top-left corner stays in view.
    // Without an area the sum is used as it is, but it stops at the ends of the int range instead
    // of overflowing: 500 + INT_MAX gives INT_MAX.
    const Case cases[] = {
        {"well inside", {500, 300}, 20, 20, desk, {520, 320}},
        {"origin", {0, 0}, 20, 20, desk, {20, 20}},
        {"negative offsets", {500, 300}, -30, -50, desk, {470, 250}},
        {"10 px left of the right edge", {1910, 300}, 20, 20, desk, {1919 - 440, 320}},
        {"near the bottom", {500, 1030}, 20, 20, desk, {520, 1039 - 420}},
        {"offsets push past the left", {5, 5}, -30, -30, desk, {0, 0}},
        {"area smaller than the popup", {150, 120}, 20, 20, QRect(100, 100, 300, 200), {100, 100}},
        {"second monitor", {3190, 1020}, 20, 20, second, {3199 - 440, 1023 - 420}},
        {"no screen", {5000, -70}, 20, 20, std::nullopt, {5020, -50}},
        // Offsets at the ends of the int range stay inside the area.
        {"huge offsets", {500, 300}, INT_MAX, INT_MAX, desk, {1919 - 440, 1039 - 420}},
        {"hugely negative offsets", {500, 300}, -INT_MAX, INT_MIN, desk, {0, 0}},
        {"huge offsets, no screen", {500, -300}, INT_MAX, INT_MIN, std::nullopt, {INT_MAX, INT_MIN}},
    };
    for (const Case& c : cases) EXPECT_EQ(popup_position(c.anchor, size, c.dx, c.dy, c.area), c.expected) << c.name;
}

// Members are shared by each popup a test makes. The lambdas in services_ capture this, so popups
// must be gone before the fixture is; the tests keep them as locals of the test body.
class LookupPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        services_.cards = lookup::CardServices::installed();
        // Empty results for each lookup make the cards depend on the tokeniser alone, not on
        // dictionary data.
        services_.cards.lookup = [](const QString&) { return QList<language::DictEntry>{}; };
        services_.cards.lookup_kanji = [](const QString&) { return QList<language::KanjiInfo>{}; };
        services_.cards.example_sentence = [](const QString&) { return std::nullopt; };
        services_.cards.get_level = [](const QString&, const QString&) { return std::nullopt; };
        services_.cards.get_pattern = [](const QString&, const QString&) { return std::nullopt; };
        services_.cards.speech_available = [] { return false; };
        // Splits at single spaces and skips empty parts, so "友達 が" gives two tokens and an empty
        // text none. The text is noted before the split, which lets loaded_ show blank lookups
        // too.
        services_.tokenize = [this](const QString& text) {
            loaded_ << text;
            QList<language::Token> out;
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                out.append({word, word, {}, QStringLiteral("名詞"), {QStringLiteral("名詞")}});
            return out;
        };
        services_.create_translate_worker = [](const QString&, const core::Config&, QObject*, lookup::TextCallbacks) {
            // The thread has an empty body and the callbacks are dropped, so no answer arrives
            // during these tests.
            return QThread::create([] {});
        };
        services_.create_grammar_worker = services_.create_translate_worker;
        platform::set_backend(std::make_unique<RecordingBackend>(&calls_));
    }
    // Takes the recording backend out while calls_ still exists; members of the fixture are
    // destroyed after TearDown.
    void TearDown() override { platform::set_backend(nullptr); }

    // Passing std::nullopt as the anchor means "no anchor", which is different from QPoint(0, 0).
    // The save hook is an empty function here.
    std::unique_ptr<LookupPopup> popup(const QString& text, std::optional<QPoint> anchor = QPoint(100, 100)) {
        return std::make_unique<LookupPopup>(cfg_, text, nullptr, std::function<void()>{}, anchor, std::nullopt,
                                             services_);
    }

    // Matches the exact button text, and returns nullptr when no button has it. The pin and close
    // buttons are found by their symbols.
    static QPushButton* button(QWidget* w, const QString& text) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    core::Config cfg_;
    PanelServices services_;
    QStringList loaded_;
    std::vector<Call> calls_;
};

TEST_F(LookupPopupTest, OpensBuiltLoadedAndPlaced) {
    auto p = popup(QStringLiteral(" 友達 が "), QPoint(0, 0));
    // Building the popup loads and places it but does not show it; the host has to call show().
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->windowFlags(), Qt::Tool | Qt::FramelessWindowHint);
    EXPECT_EQ(p->objectName(), QStringLiteral("SorvaneWindow"));
    // The fixed size matters for placing: the clamping works with these 440 by 420 pixels before
    // the popup has been shown.
    EXPECT_EQ(p->size(), QSize(440, 420));
    // (0, 0) is an anchor like any other.
    EXPECT_EQ(p->pos(), QPoint(20, 20));
    EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("SentenceInput"))->text(), QStringLiteral(" 友達 が "));
    // The text line keeps the outer spaces of the text it was given, while the lookup gets the
    // trimmed text, and just once.
    EXPECT_EQ(loaded_, QStringList{QStringLiteral("友達 が")});
    // Each token gets a card even when the dictionary has no entry for it.
    EXPECT_EQ(p->panel()->findChildren<lookup::detail::WordCard*>().size(), 2);
    EXPECT_TRUE(p->is_pinned());
    EXPECT_EQ(button(p.get(), QStringLiteral("📌"))->toolTip(), QStringLiteral("Pinned: stays on top of other windows"));

    // An anchor outside every screen clamps into the primary screen.
    auto far = popup(QStringLiteral("x"), QPoint(-9000, -9000));
    EXPECT_EQ(far->pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
}

TEST_F(LookupPopupTest, LongSentenceLineOpensAtItsStart) {
    // Forty copies of five characters make 200, far more than the line can show.
    // QLineEdit::setText leaves the cursor at the end and scrolls to it, so the popup has to move
    // the cursor back to the start.
    auto p = popup(QString::fromUtf8("友達 が ").repeated(40));
    p->show();
    auto* line = p->findChild<QLineEdit*>(QStringLiteral("SentenceInput"));
    EXPECT_EQ(line->cursorPosition(), 0);
    // The first glyph sits at the left edge, not scrolled out of view.
    EXPECT_LT(line->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 20);
}

TEST_F(LookupPopupTest, WithoutAnAnchorOpensByTheCursor) {
    QCursor::setPos(200, 150);
    // Some platforms ignore QCursor::setPos. The expected position, 200 + 20 and 150 + 20, would
    // mean nothing there, so the test is skipped instead of failing.
    if (QCursor::pos() != QPoint(200, 150)) GTEST_SKIP() << "the platform cannot place the cursor";
    auto p = popup(QStringLiteral("x"), std::nullopt);
    EXPECT_EQ(p->pos(), QPoint(220, 170));
}

TEST_F(LookupPopupTest, PinDecidesTheTopmostBand) {
    auto p = popup(QStringLiteral("x"));
    EXPECT_TRUE(calls_.empty());  // nothing before it is shown
    p->show();
    // Read after show(), because winId() creates the native window if there is none yet.
    const platform::WindowHandle w = p->winId();
    EXPECT_EQ(calls_, (std::vector<Call>{{"topmost", w, 1}, {"affinity", w, 0x11}}));

    calls_.clear();
    button(p.get(), QStringLiteral("📌"))->click();
    EXPECT_FALSE(p->is_pinned());
    EXPECT_EQ(button(p.get(), QStringLiteral("📌"))->toolTip(), QStringLiteral("Not pinned"));
    EXPECT_EQ(calls_, (std::vector<Call>{{"topmost", w, 0}}));
    calls_.clear();
    // While unpinned, reasserting must stay silent; otherwise it would lift the popup back over
    // the other windows.
    p->reassert_topmost();
    EXPECT_TRUE(calls_.empty());

    button(p.get(), QStringLiteral("📌"))->click();
    p->reassert_topmost();
    // One call comes from the click that pins again and the other from reassert_topmost(), which
    // repeats the call even though the state has not changed.
    EXPECT_EQ(calls_, (std::vector<Call>{{"topmost", w, 1}, {"topmost", w, 1}}));

    // A hidden popup is left alone.
    p->hide();
    // Cleared after hide(), so that just the calls made by reassert_topmost() are judged.
    calls_.clear();
    p->reassert_topmost();
    EXPECT_TRUE(calls_.empty());
}

TEST_F(LookupPopupTest, ShowWithoutCaptureExclusionMakesNoAffinityCall) {
    cfg_.hide_overlays_from_capture = false;
    auto p = popup(QStringLiteral("x"));
    // The click on a popup not yet shown makes no window call. The state is kept, and show() then
    // sends it as an explicit 0, which is the sole entry in the list.
    button(p.get(), QStringLiteral("📌"))->click();  // unpinned before the first show
    p->show();
    EXPECT_EQ(calls_, (std::vector<Call>{{"topmost", p->winId(), 0}}));
}

TEST_F(LookupPopupTest, EscapeClosesOnlyThatPopupOnce) {
    auto first = popup(QStringLiteral("x"));
    auto second = popup(QStringLiteral("y"));
    first->show();
    second->show();
    QSignalSpy first_closed(first.get(), &LookupPopup::closed);
    QSignalSpy second_closed(second.get(), &LookupPopup::closed);
    // The key goes to the text line, not to the popup, as it would while the user types; Escape
    // has to take effect from there.
    QTest::keyClick(first->findChild<QLineEdit*>(), Qt::Key_Escape);
    ASSERT_EQ(first_closed.count(), 1);
    // The signal carries the popup that closed, so a host with several open popups can tell which
    // one to drop.
    EXPECT_EQ(first_closed[0][0].value<LookupPopup*>(), first.get());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(second_closed.count(), 0);
    EXPECT_TRUE(second->isVisible());

    button(second.get(), QStringLiteral("✕"))->click();
    EXPECT_EQ(second_closed.count(), 1);
    EXPECT_EQ(first_closed.count(), 1);
}

TEST_F(LookupPopupTest, ReturnSearchesTheLineAsTyped) {
    auto p = popup(QStringLiteral("友達"));
    const QPoint where = p->pos();
    auto* input = p->findChild<QLineEdit*>();
    input->setText(QStringLiteral("プレゼント くれた"));
    QTest::keyClick(input, Qt::Key_Return);
    // An empty line is looked up as well: it reaches the tokeniser as an empty string, the third
    // entry expected below.
    input->clear();
    QTest::keyClick(input, Qt::Key_Return);
    // An unpaired surrogate (pasted in) is replaced before anything reads it.
    input->setText(QStringLiteral("猫") + QChar(0xDC00));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(loaded_, (QStringList{QStringLiteral("友達"), QStringLiteral("プレゼント くれた"), QString(),
                                    QStringLiteral("猫\uFFFD")}));
    // A new search reuses the popup where it stands and does not place it again at the anchor.
    EXPECT_EQ(p->pos(), where);
}

// The line takes what a copy may hold, counted in characters; a longer text
// leaves the cards as they are and says why.
TEST_F(LookupPopupTest, ReturnRefusesTextsLongerThanACopyMayBe) {
    auto p = popup(QStringLiteral("友達"));
    auto* input = p->findChild<QLineEdit*>();
    // Uses isVisibleTo() because the popup is not shown in this test, and isVisible() would be
    // false for each label in it. An empty result means that no notice is displayed.
    const auto notice = [&p] {
        for (QLabel* label : p->findChildren<QLabel*>())
            if (label->isVisibleTo(p.get()) && label->text().startsWith(QStringLiteral("Too long"))) return label->text();
        return QString();
    };
    // This character takes two UTF-16 units. A limit that counted units would see 1,000 in the
    // first case and refuse it.
    const QString kanji_outside_bmp = QString::fromUcs4(U"\U00020B9F");
    // Accepted and refused texts alternate, so the notice must appear and also go away again. The
    // third case has 504 characters as typed but 500 after trimming. The last one is refused right
    // after "猫 犬", whose two cards must survive.
    const struct {
        QString text;
        bool looked_up;
    } cases[] = {
        {kanji_outside_bmp.repeated(500), true},  // 1,000 UTF-16 units, 500 characters
        {QStringLiteral("ね").repeated(501), false},
        {QStringLiteral("  ") + QStringLiteral("ね").repeated(500) + QStringLiteral("  "), true},  // trimmed
        {QStringLiteral("猫 犬"), true},
        {QStringLiteral("ね").repeated(501), false},
    };
    for (const auto& c : cases) {
        loaded_.clear();
        input->setText(c.text);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(loaded_.size(), c.looked_up ? 1 : 0) << c.text.size();
        EXPECT_EQ(notice(), c.looked_up ? QString() : QStringLiteral("Too long to look up: 501 characters (at most 500)."))
            << c.text.size();
    }
    // The cards of the last text looked up stay.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(p->panel()->findChildren<lookup::detail::WordCard*>().size(), 2);
}

TEST_F(LookupPopupTest, LeftDragOnTheHeaderMovesThePopup) {
    auto p = popup(QStringLiteral("x"), QPoint(100, 100));
    p->show();
    auto* header = p->findChild<QFrame*>(QStringLiteral("HeaderBar"));
    ASSERT_NE(header, nullptr);
    const QPoint start = p->pos();  // (120, 120)
    // Sends the event straight to the header. The local position is worked out anew for each
    // event, because the header moves with the popup and an earlier result would be out of date.
    auto send = [header](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(header->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(header, &event);
    };

    send(QEvent::MouseButtonPress, start + QPoint(30, 10), Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, start + QPoint(80, 60), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(p->pos(), start);

    // The press fixes the grab point at (30, 10) from the popup's corner, and later moves keep
    // that distance: a pointer at start + (80, 60) puts the corner at start + (50, 50), and one at
    // (-500, -400) puts it at (-530, -410).
    send(QEvent::MouseButtonPress, start + QPoint(30, 10), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(80, 60), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(p->pos(), start + QPoint(50, 50));
    // Not clamped to any screen.
    send(QEvent::MouseMove, QPoint(-500, -400), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(p->pos(), QPoint(-530, -410));
    // Moves without the left button held do nothing.
    send(QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(p->pos(), QPoint(-530, -410));
}

}  // namespace

TEST_F(LookupPopupTest, SettingsButtonRunsTheOpenerOverThePopup) {
    int saves = 0;
    LookupPopup p(cfg_, QStringLiteral("x"), nullptr, [&] { ++saves; }, QPoint(100, 100), std::nullopt, services_);
    QTest::mouseClick(p.settings_button(), Qt::LeftButton);  // no opener: nothing happens

    std::vector<QWidget*> parents;
    // The opener receives the popup as parent for its dialog, and a function to call after saving.
    // Calling it here runs the hook given to the constructor, which raises saves to 1.
    p.set_settings_opener([&](QWidget* parent, const std::function<void()>& on_saved) {
        parents.push_back(parent);
        on_saved();
    });
    QTest::mouseClick(p.settings_button(), Qt::LeftButton);
    EXPECT_EQ(parents, std::vector<QWidget*>{&p});
    EXPECT_EQ(saves, 1);  // the popup's own save hook goes to the dialog
}
