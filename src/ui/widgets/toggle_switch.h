#pragma once

#include <QAbstractButton>

class QEnterEvent;
class QEvent;
class QPaintEvent;
class QVariantAnimation;

namespace kestrova {

// An on/off switch: a rounded track with a round knob, its text to the right. A checkable button, so that
// Qt's accessibility reports it as a check box with its text as name and its checked state; a click, the
// space key or a screen reader's toggle action flips it and emits toggled().
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // Moves the knob towards the current state: animated when shown, at once otherwise.
    void _follow_state();

    QVariantAnimation* _knob_animation;
    double _knob = 0.0;  // 0 at the off end of the track, 1 at the on end
};

}  // namespace kestrova
