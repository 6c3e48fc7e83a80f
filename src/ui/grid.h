#pragma once

#include <functional>
#include <string_view>

class QEvent;
class QGridLayout;
class QObject;
class QWidget;

namespace kestrova {

// Outer space around a widget in its grid cell, in pixels.
struct Padding {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct GridCell {
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
};

// A grid with no margins and no spacing of its own: every gap comes from the widgets' padding.
QGridLayout* make_grid(QWidget* owner);

// Puts `widget` into `grid` the way the window's layout is described: `sticky` names the cell sides the
// widget stretches to ("w", "e", "ew", "nsew"; "" centres it at its preferred size), and `padding` is
// space kept free around it inside the cell. A hidden widget takes no space and keeps its place, so
// showing it again puts it back where it was.
void grid_place(QGridLayout* grid, QWidget* widget, GridCell cell, std::string_view sticky, Padding padding);

// Calls `handler` for every event `target` receives, before the target sees it; the handler returns
// true to consume the event. The hook is a child of `target` and ends with it.
void hook_events(QWidget* target, std::function<bool(QEvent*)> handler);

}  // namespace kestrova
