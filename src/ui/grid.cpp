#include "ui/grid.h"

#include <QGridLayout>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <utility>

namespace kestrova {
namespace {

// A layout item that keeps padding around its widget. Qt's grid only knows one spacing for all cells;
// padding per widget needs the item to grow its size requests and shrink the rectangle it hands down.
// An empty item (its widget hidden) asks for nothing, margins included.
class PaddedItem final : public QWidgetItem {
  public:
    PaddedItem(QWidget* widget, const Padding& padding)
        : QWidgetItem(widget), _margins(padding.left, padding.top, padding.right, padding.bottom) {}

    QSize sizeHint() const override { return grow(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return grow(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override {
        const QSize size = grow(QWidgetItem::maximumSize());
        return {std::min(size.width(), QWIDGETSIZE_MAX), std::min(size.height(), QWIDGETSIZE_MAX)};
    }
    int heightForWidth(int width) const override {
        const int height = QWidgetItem::heightForWidth(width - _margins.left() - _margins.right());
        return height < 0 ? height : height + _margins.top() + _margins.bottom();
    }
    void setGeometry(const QRect& rect) override { QWidgetItem::setGeometry(rect.marginsRemoved(_margins)); }
    QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(_margins); }

  private:
    QSize grow(const QSize& size) const {
        if (isEmpty()) {
            return {0, 0};
        }
        return size.grownBy(_margins);
    }

    QMargins _margins;
};

// Filters one widget's events through a function.
class EventHook final : public QObject {
  public:
    EventHook(QWidget* target, std::function<bool(QEvent*)> handler)
        : QObject(target), _handler(std::move(handler)) {
        target->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override { return _handler(event); }

  private:
    std::function<bool(QEvent*)> _handler;
};

Qt::Alignment alignment_of(std::string_view sticky) {
    const bool north = sticky.find('n') != std::string_view::npos;
    const bool south = sticky.find('s') != std::string_view::npos;
    const bool east = sticky.find('e') != std::string_view::npos;
    const bool west = sticky.find('w') != std::string_view::npos;
    Qt::Alignment alignment;  // no flag in a direction: the widget fills the cell that way
    if (west != east) {
        alignment |= west ? Qt::AlignLeft : Qt::AlignRight;
    } else if (!west) {
        alignment |= Qt::AlignHCenter;
    }
    if (north != south) {
        alignment |= north ? Qt::AlignTop : Qt::AlignBottom;
    } else if (!north) {
        alignment |= Qt::AlignVCenter;
    }
    return alignment;
}

}  // namespace

QGridLayout* make_grid(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

void grid_place(QGridLayout* grid, QWidget* widget, GridCell cell, std::string_view sticky, Padding padding) {
    QWidget* owner = grid->parentWidget();
    if (widget->parentWidget() != owner) {
        widget->setParent(owner);
    }
    grid->addItem(new PaddedItem(widget, padding), cell.row, cell.column, cell.row_span, cell.column_span,
                  alignment_of(sticky));
    // What QLayout::addWidget does: a widget added to a window already on screen appears with it, unless
    // it was hidden on purpose.
    const bool hidden_on_purpose =
        widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (owner->isVisible() && !hidden_on_purpose) {
        widget->show();
    }
}

void hook_events(QWidget* target, std::function<bool(QEvent*)> handler) {
    new EventHook(target, std::move(handler));
}

}  // namespace kestrova
