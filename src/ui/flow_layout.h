#pragma once

#include <QLayout>
#include <QList>

namespace sorvane::ui {

// Lays items out left to right at their preferred sizes and wraps to a new
// row when the next item does not fit, like words in a paragraph. Its height
// follows the width it is given (height-for-width).
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int margin = 0, int h_spacing = 6, int v_spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int do_layout(const QRect& rect, bool test_only) const;

    int h_spacing_;
    int v_spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace sorvane::ui
