/*
 * Paints an on/off switch by hand and slides its knob when the state changes. The base class flips
 * the checked state and emits toggled(), which starts the animation; each animation step stores
 * the knob's position and asks for a repaint. Painting takes the knob's place and the track's
 * colour from that position, not from the checked state. The size hint and the painting use the
 * same measures, so a change to one has to be made in the other.
 */
#include "ui/widgets/toggle_switch.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/theme.h"

namespace kestrova {
namespace {

constexpr int kTrackWidth = 36;
constexpr int kTrackHeight = 18;
constexpr int kKnobInset = 3;  // gap between the knob and the track's edge
constexpr int kTextGap = 8;
// A run takes this long even when it starts halfway, because the duration is fixed and not the
// speed.
constexpr int kKnobMilliseconds = 120;

}  // namespace

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent)
    : QAbstractButton(parent), _knob_animation(new QVariantAnimation(this)) {
    setText(text);
    // Without this a click would not change the state and toggled() would never come.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached with the Tab key only; a mouse click flips the switch without taking the focus from
    // another widget.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _knob_animation->setDuration(kKnobMilliseconds);
    _knob_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_knob_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _knob = value.toDouble();
        update();
    });
    // toggled() also follows setChecked() when the state really changes, so the knob follows
    // changes made by code as well as clicks.
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::_follow_state);
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    const int text_width = text().isEmpty() ? 0 : kTextGap + metrics.horizontalAdvance(text());
    // The 2 extra pixels leave one on each side of the track for the focus ring. A text 50 pixels
    // wide gives 36 + 58 + 2 = 96, and paintEvent starts the text at 46, which leaves exactly 50.
    return {kTrackWidth + text_width + 2, std::max(kTrackHeight + 4, metrics.height() + 2)};
}

void ToggleSwitch::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();  // the text's width changed
    }
}

// The knob lights up under the pointer.
void ToggleSwitch::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    update();
}

// No hover flag is stored: paintEvent asks underMouse(), so entering and leaving need only a
// repaint.
void ToggleSwitch::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    update();
}

void ToggleSwitch::_follow_state() {
    const double target = isChecked() ? 1.0 : 0.0;
    // Stopped before either branch, so that a running animation cannot move the knob away from the
    // new target.
    _knob_animation->stop();
    if (!isVisible()) {
        _knob = target;
        update();
        return;
    }
    // Starts from where the knob is now: a flip back at 0.4 runs from 0.4 to 0 without a jump.
    _knob_animation->setStartValue(_knob);
    _knob_animation->setEndValue(target);
    _knob_animation->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool hovered = underMouse() && enabled;

    const QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const QColor off(theme::kSwitchTrack);
    const QColor on(theme::kAccent);
    // The track's colour follows the knob, so that the animation fades it too (Qt's colour parts are float).
    const auto knob = static_cast<float>(_knob);
    // A straight blend of each part: red goes from 74 (off) to 31 (on) and is about 52 halfway.
    // _knob stays between 0 and 1, so the parts stay in range.
    QColor track_color = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * knob,
                                          off.greenF() + (on.greenF() - off.greenF()) * knob,
                                          off.blueF() + (on.blueF() - off.blueF()) * knob);
    if (!enabled) {
        track_color = track_color.darker(150);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_color);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The focus ring shows only once the keyboard moved focus, as Qt's own widgets do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(palette().color(QPalette::Highlight).lighter(140), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kTrackHeight / 2.0 + 1, kTrackHeight / 2.0 + 1);
        // Back to no pen, or the knob would get the ring's outline.
        painter.setPen(Qt::NoPen);
    }

    const double diameter = kTrackHeight - 2.0 * kKnobInset;
    // The knob is 18 - 6 = 12 wide and travels 36 - 6 - 12 = 18. Its left edge goes from 4 to 22,
    // which leaves the same gap of 3 at both ends.
    const double travel = kTrackWidth - 2.0 * kKnobInset - diameter;
    const QRectF knob_area(track.left() + kKnobInset + travel * _knob, track.top() + kKnobInset, diameter,
                           diameter);
    QColor knob_color = hovered ? QColor(theme::kWhite) : QColor(theme::kSwitchKnob);
    if (!enabled) {
        knob_color = knob_color.darker(160);
    }
    painter.setBrush(knob_color);
    painter.drawEllipse(knob_area);

    if (!text().isEmpty()) {
        // The active group is used even in a window without focus, so the text dims only when the
        // switch is disabled.
        painter.setPen(
            palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QRect text_area(kTrackWidth + 2 + kTextGap, 0, width() - kTrackWidth - 2 - kTextGap, height());
        painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace kestrova
