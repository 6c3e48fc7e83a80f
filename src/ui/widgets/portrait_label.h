#pragma once

#include <QImage>
#include <QLabel>

class QEvent;

namespace kestrova {

// A picture at a fixed logical size with rounded corners, drawn at the screen's device-pixel ratio so that
// it stays sharp at 150 % and 200 %. Empty (transparent, still taking its place) until given an image.
class PortraitLabel : public QLabel {
    Q_OBJECT

  public:
    // A label `side` logical pixels square whose picture's corners are rounded at `radius`.
    PortraitLabel(int side, int radius, QWidget* parent = nullptr);

    // Shows `image`, its middle cut square and scaled to the label; a null image empties the label.
    void set_image(const QImage& image);

  protected:
    bool event(QEvent* event) override;

  private:
    // Makes the pixmap for the current device-pixel ratio.
    void _render();

    const int _side;
    const int _radius;
    QImage _image;
    qreal _ratio = 0.0;  // what the pixmap was made for; 0 before the first
};

}  // namespace kestrova
