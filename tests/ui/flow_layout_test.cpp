/*
 * Checks how FlowLayout places widgets in rows, wraps them and reports its sizes. Most tests give
 * a host widget some children of known size, then compare heightForWidth(), minimumSize() or the
 * positions after setGeometry() with numbers worked out by hand. The constructor arguments are the
 * margin, the gap between items and the gap between rows. Layouts and children made with a host
 * belong to it and go when it leaves scope.
 */
#include "ui/flow_layout.h"

#include <QPoint>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include <memory>
#include <string>
#include <vector>

using sorvane::ui::FlowLayout;

namespace {

// A child whose preferred size and minimum size are set separately.
class Box : public QWidget {
public:
    Box(QWidget* parent, QSize hint, QSize minimum = {}) : QWidget(parent), hint_(hint) {
        if (minimum.isValid()) setMinimumSize(minimum);
    }
    QSize sizeHint() const override { return hint_; }
    // An invalid hint leaves setMinimumSize() as the sole source of a minimum, so the preferred
    // size cannot slip into it.
    QSize minimumSizeHint() const override { return {}; }

private:
    QSize hint_;
};

// hints and expected run in parallel: expected[i] is the top left corner of the item with
// hints[i].
struct Placement {
    int width;
    std::vector<QSize> hints;
    std::vector<QPoint> expected;
    int expected_height;
};

class FlowPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(FlowPlacement, WrapsItemsThatDoNotFitWithOneSpareColumn) {
    const Placement& c = GetParam();
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 4, 6);
    std::vector<Box*> boxes;
    for (const QSize& hint : c.hints) {
        boxes.push_back(new Box(&host, hint));
        layout->addWidget(boxes.back());
    }
    // Qt consults heightForWidth() only for layouts that report having it.
    ASSERT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(c.width), c.expected_height);

    layout->setGeometry(QRect(0, 0, c.width, c.expected_height));
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i]->pos(), c.expected[i]);
        EXPECT_EQ(boxes[i]->size(), c.hints[i]);  // never stretched or shrunk
    }
}

// At width 120 the first two items end at 50 + 4 + 60 = 114. The third would end at 158, so it
// wraps to y = 24 + 6 = 30, for a height of 30 + 20 = 50.
const std::vector<QSize> kThree{{50, 20}, {60, 24}, {40, 20}};

// An item stays in the row only if its right edge is less than the width: 114 wraps at width 114
// and fits at 115.
INSTANTIATE_TEST_SUITE_P(
    Widths, FlowPlacement,
    ::testing::Values(
        Placement{120, kThree, {{0, 0}, {54, 0}, {0, 30}}, 50},
        // The second item would end on the last column: it wraps.
        Placement{114, kThree, {{0, 0}, {0, 26}, {64, 26}}, 50},
        Placement{115, kThree, {{0, 0}, {54, 0}, {0, 30}}, 50},
        // Too wide for any row: alone on its own row, overflowing; the next starts another.
        Placement{100, {{30, 10}, {150, 12}, {20, 10}}, {{0, 0}, {0, 16}, {0, 34}}, 44},
        // A first item wider than the width is not pushed down.
        Placement{100, {{150, 12}, {20, 10}}, {{0, 0}, {0, 18}}, 28}),
    [](const ::testing::TestParamInfo<Placement>& info) {
        // Test names must be unique, and two cases share width 100, so the index is added.
        return "width" + std::to_string(info.param.width) + "_case" + std::to_string(info.index);
    });

TEST(FlowLayout, ZeroHeightItemsNeitherRaiseTheRowNorForceAWrap) {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 4, 6);
    auto* hidden_a = new QWidget(&host);
    auto* hidden_b = new QWidget(&host);
    // The layout item of a hidden widget reports an empty size, which provides the 0x0 items.
    hidden_a->hide();
    hidden_b->hide();
    auto* wide = new Box(&host, {200, 10});
    layout->addWidget(hidden_a);
    layout->addWidget(hidden_b);
    layout->addWidget(wide);
    EXPECT_EQ(layout->itemAt(0)->sizeHint(), QSize(0, 0));

    // The wide box would end at 8 + 200, far past 100, but the row's height is still 0, so it does
    // not wrap.
    layout->setGeometry(QRect(0, 0, 100, 10));
    EXPECT_EQ(wide->pos(), QPoint(8, 0));  // each 0x0 item still moved x by the spacing
    EXPECT_EQ(layout->heightForWidth(100), 10);
}

TEST(FlowLayout, MarginsSurroundTheRowsAndEmptyLayoutSizes) {
    QWidget host;
    auto* empty = new FlowLayout(nullptr, 5);
    EXPECT_EQ(empty->heightForWidth(100), 10);
    // With no items the size starts as Qt's invalid -1 by -1, and the margins add 5 + 5, giving 9.
    // Without margins it stays -1, as checked for plain below.
    EXPECT_EQ(empty->minimumSize(), QSize(9, 9));
    EXPECT_EQ(empty->sizeHint(), QSize(9, 9));
    // It has no parent to delete it.
    delete empty;

    FlowLayout plain;
    EXPECT_EQ(plain.heightForWidth(100), 0);
    EXPECT_EQ(plain.minimumSize(), QSize(-1, -1));
    EXPECT_FALSE(plain.sizeHint().isValid());
    EXPECT_EQ(plain.expandingDirections(), Qt::Orientations());

    auto* layout = new FlowLayout(&host, 5, 4, 6);
    auto* a = new Box(&host, {50, 20});
    auto* b = new Box(&host, {60, 24});
    layout->addWidget(a);
    layout->addWidget(b);
    // Inside 130: the effective width 120 keeps both on one row.
    EXPECT_EQ(layout->heightForWidth(130), 5 + 24 + 5);
    // The rectangle's origin counts too: a is at 10 + 5 and 100 + 5, and b follows at 15 + 50 + 4
    // = 69.
    layout->setGeometry(QRect(10, 100, 130, 34));
    EXPECT_EQ(a->pos(), QPoint(15, 105));
    EXPECT_EQ(b->pos(), QPoint(69, 105));
}

TEST(FlowLayout, MinimumSizeComesFromTheItemsMinimumsNotTheirHints) {
    QWidget host;
    auto* layout = new FlowLayout(&host, 2);
    layout->addWidget(new Box(&host, {120, 20}, {30, 20}));
    layout->addWidget(new Box(&host, {40, 30}, {40, 10}));
    // Width and height are maximums taken separately: 40 comes from the second box and 20 from the
    // first, plus a margin of 2 on each side.
    EXPECT_EQ(layout->minimumSize(), QSize(40 + 4, 20 + 4));
    EXPECT_EQ(layout->sizeHint(), layout->minimumSize());
}

TEST(FlowLayout, TakeAtEmptiesInInsertionOrderAndOutOfRangeGivesNothing) {
    QWidget host;
    auto* layout = new FlowLayout(&host);
    std::vector<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        chips.push_back(new QWidget(&host));
        layout->addWidget(chips.back());
    }
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->itemAt(3), nullptr);
    EXPECT_EQ(layout->takeAt(3), nullptr);
    EXPECT_EQ(layout->takeAt(-1), nullptr);
    EXPECT_EQ(layout->count(), 3);

    std::vector<QWidget*> taken;
    while (layout->count() != 0) {
        // takeAt() hands the item over to the caller, who must delete it. The widget is not part
        // of that and remains the host's child.
        std::unique_ptr<QLayoutItem> item(layout->takeAt(0));
        taken.push_back(item->widget());
        EXPECT_EQ(item->widget()->parent(), &host);
    }
    EXPECT_EQ(taken, chips);
}

TEST(FlowLayout, HostWidgetHeightFollowsItsWidth) {
    QWidget host;
    auto* layout = new FlowLayout(&host, 0, 4, 6);
    for (const QSize& hint : kThree) layout->addWidget(new Box(&host, hint));
    host.resize(120, 50);
    host.show();
    EXPECT_EQ(host.heightForWidth(120), 50);
    // All three fit in one row, ending at 158, so the tallest item sets the height.
    EXPECT_EQ(host.heightForWidth(300), 24);
}

}  // namespace
