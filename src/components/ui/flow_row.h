#pragma once

#include <QLayout>
#include <QList>

namespace vdr::ui {

// Small items (chips, tags) left to right at their own size, wrapping onto further lines when the
// width runs out, so a row of them never makes its parent wider than it is. The height follows
// the width (heightForWidth).
class FlowRow : public QLayout {
public:
    explicit FlowRow(QWidget* parent = nullptr);
    ~FlowRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int gap() const { return spacing() < 0 ? 6 : spacing(); }
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

} // namespace vdr::ui
