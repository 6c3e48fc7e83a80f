#include "ui/grid.h"

#include <QGridLayout>
#include <QWidget>

#include "ui/widgets/padded_item.h"

namespace kestrova {

QGridLayout* make_grid(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

void grid_place(QGridLayout* grid, QWidget* widget, GridCell cell, Qt::Alignment alignment,
                QMargins margins) {
    QWidget* owner = grid->parentWidget();
    if (widget->parentWidget() != owner) {
        widget->setParent(owner);
    }
    grid->addItem(new PaddedItem(widget, margins), cell.row, cell.column, cell.row_span, cell.column_span,
                  alignment);
    // What QLayout::addWidget does: a widget added to a window already on screen appears with it, unless
    // it was hidden on purpose.
    const bool hidden_on_purpose =
        widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (owner->isVisible() && !hidden_on_purpose) {
        widget->show();
    }
}

}  // namespace kestrova
