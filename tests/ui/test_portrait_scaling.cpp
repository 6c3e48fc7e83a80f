// Champions' pictures on a screen at 200 %: drawn at the screen's own resolution, and drawn again when the
// window moves to a screen with another ratio.
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

// Qt's offscreen platform with two screens side by side, at ratios 1 and 2. Platform options are read
// once, when the fixture's QApplication is made, which is after every static object of the program. The
// file is named relative to the working folder: the options are separated by colons, and a Windows path
// has one after its drive letter.
struct TwoScreens {
    const std::filesystem::path config =
        std::filesystem::current_path() /
        ("screens-" + std::to_string(QCoreApplication::applicationPid()) + ".json");
    TwoScreens() {
        std::ofstream(config) << R"({"screens": [
            {"name": "Plain", "x": 0, "y": 0, "width": 1000, "height": 1000, "dpr": 1},
            {"name": "Sharp", "x": 1000, "y": 0, "width": 2000, "height": 2000, "dpr": 2}]})";
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(QString::fromStdU16String(
                                                                 config.filename().u16string())));
    }
    ~TwoScreens() {
        std::error_code ignored;
        std::filesystem::remove(config, ignored);
    }
};
[[maybe_unused]] const TwoScreens kTwoScreens;

const QColor kRed("#D02020");
const QColor kBlue("#2040D0");

// 64 × 64 pixels, red and blue alternating pixel by pixel: a detail that survives only when the picture
// reaches the screen pixel for pixel, and blurs to one colour when it is drawn small and then enlarged.
QImage checkerboard() {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(x, y, (x + y) % 2 == 0 ? kRed : kBlue);
        }
    }
    return image;
}

class ScaledPortraitTest : public UiFixture {
  protected:
    ScaledPortraitTest() {
        EXPECT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform did not take its screens";
    }
    // Moves the window onto screen `index` (0 at ratio 1, 1 at ratio 2).
    void move_to_screen(int index) {
        QScreen* screen = QGuiApplication::screens().at(index);
        app->setScreen(screen);
        app->move(screen->geometry().topLeft() + QPoint(20, 20));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(app->devicePixelRatioF(), screen->devicePixelRatio());
    }
    // The picture's own pixels, and the device pixels they were made for.
    static void expect_pixmap(QLabel* label, int logical_side, qreal ratio) {
        const QPixmap pixmap = label->pixmap();
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        EXPECT_EQ(pixmap.size(), QSize(logical_side, logical_side) * ratio);
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(logical_side, logical_side));
    }
};

TEST_F(ScaledPortraitTest, PicturesAreDrawnAtTheScreensResolution) {
    move_to_screen(1);
    show_portrait(kAshe, png_bytes(checkerboard()));
    show_portrait(kGaren, png_bytes(solid_image(kRed)));
    enter({kAshe}, kGaren);

    QLabel* row = rows()[0].portrait;
    expect_pixmap(row, 32, 2.0);
    expect_pixmap(find("my_champ_portrait"), 24, 2.0);
    // As drawn: 64 device pixels a side, the checkerboard whole in the middle, the corner cut away at
    // device resolution (its outermost device pixel holds none of the picture).
    const QImage drawn = row->grab().toImage();
    ASSERT_EQ(drawn.size(), QSize(64, 64));
    EXPECT_EQ(drawn.pixelColor(32, 32), kRed);
    EXPECT_EQ(drawn.pixelColor(33, 32), kBlue);
    EXPECT_EQ(drawn.pixelColor(32, 33), kBlue);
    EXPECT_NE(drawn.pixelColor(0, 0), kRed);
    EXPECT_NE(drawn.pixelColor(0, 0), kBlue);
}

TEST_F(ScaledPortraitTest, MovingToAScreenWithAnotherRatioDrawsThePicturesAnewAndNotTheRows) {
    move_to_screen(0);
    show_portrait(kAshe, png_bytes(checkerboard()));
    show_portrait(kGaren, png_bytes(solid_image(kRed)));
    enter({kAshe}, kGaren);
    QLabel* row = rows()[0].portrait;
    QLabel* mine = find("my_champ_portrait");
    expect_pixmap(row, 32, 1.0);
    expect_pixmap(mine, 24, 1.0);

    QSignalSpy redrawn(bench_panel(), &BenchPanel::row_redrawn);
    move_to_screen(1);
    expect_pixmap(row, 32, 2.0);
    expect_pixmap(mine, 24, 2.0);
    move_to_screen(0);
    expect_pixmap(row, 32, 1.0);
    expect_pixmap(mine, 24, 1.0);
    EXPECT_EQ(redrawn.count(), 0);
}

}  // namespace
}  // namespace kestrova::testing
