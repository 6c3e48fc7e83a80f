#pragma once

#include <functional>

class QEvent;
class QWidget;

namespace kestrova {

// Calls `handler` for every event `target` receives, before the target sees it; the handler returns
// true to consume the event. The hook is a child of `target` and ends with it.
void hook_events(QWidget* target, std::function<bool(QEvent*)> handler);

}  // namespace kestrova
