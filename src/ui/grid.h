#pragma once

#include <QMargins>
#include <Qt>

class QGridLayout;
class QWidget;

namespace kestrova {

struct GridCell {
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
};

// A grid with no margins and no spacing of its own: every gap comes from the widgets' padding.
QGridLayout* make_grid(QWidget* owner);

// Puts `widget` into `grid` with `alignment` in its cell (no flag in a direction: it fills the cell that
// way), and `margins` kept free around it inside the cell. A hidden widget takes no space and keeps its
// place, so showing it again puts it back where it was.
void grid_place(QGridLayout* grid, QWidget* widget, GridCell cell, Qt::Alignment alignment, QMargins margins);

}  // namespace kestrova
