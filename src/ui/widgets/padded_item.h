#pragma once

#include <QMargins>
#include <QWidgetItem>
#include <algorithm>

namespace kestrova {

// A layout item that keeps padding around its widget. Qt's grid only knows one spacing for all cells;
// padding per widget needs the item to grow its size requests and shrink the rectangle it hands down.
// An empty item (its widget hidden) asks for nothing, margins included.
class PaddedItem final : public QWidgetItem {
  public:
    PaddedItem(QWidget* widget, QMargins margins) : QWidgetItem(widget), _margins(margins) {}

    QSize sizeHint() const override { return _grow(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return _grow(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override {
        const QSize size = _grow(QWidgetItem::maximumSize());
        return {std::min(size.width(), QWIDGETSIZE_MAX), std::min(size.height(), QWIDGETSIZE_MAX)};
    }
    int heightForWidth(int width) const override {
        const int height = QWidgetItem::heightForWidth(width - _margins.left() - _margins.right());
        return height < 0 ? height : height + _margins.top() + _margins.bottom();
    }
    void setGeometry(const QRect& rect) override { QWidgetItem::setGeometry(rect.marginsRemoved(_margins)); }
    QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(_margins); }

  private:
    QSize _grow(const QSize& size) const {
        if (isEmpty()) {
            return {0, 0};
        }
        return size.grownBy(_margins);
    }

    QMargins _margins;
};

}  // namespace kestrova
