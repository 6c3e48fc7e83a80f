/*
 * Adapts a plain function to Qt's event filters, so a widget's events can be intercepted without
 * subclassing it.
 */
#include "ui/event_hook.h"

#include <QObject>
#include <QWidget>
#include <utility>

namespace kestrova {
namespace {

// Filters one widget's events through a function.
class EventHook final : public QObject {
  public:
    EventHook(QWidget* target, std::function<bool(QEvent*)> handler)
        : QObject(target), _handler(std::move(handler)) {
        // Qt asks the newest filter first, so a later hook on the same target may consume events
        // before this one.
        target->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override { return _handler(event); }

  private:
    std::function<bool(QEvent*)> _handler;
};

}  // namespace

void hook_events(QWidget* target, std::function<bool(QEvent*)> handler) {
    // No pointer is kept: the target, as QObject parent, deletes it.
    new EventHook(target, std::move(handler));
}

}  // namespace kestrova
