// Champions' pictures: in each bench row and before the user's champion, filled in when they come late,
// and left out when the window cannot show them.
#include <QBuffer>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <random>

#include "case_name.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

const QColor kRed("#D02020");
const QColor kBlue("#2040D0");
const QColor kGreen("#20B040");
const QColor kYellow("#E0C020");

class PortraitTest : public UiFixture {
  protected:
    QLabel* row_portrait(int index) { return rows()[static_cast<size_t>(index)].portrait; }
    QLabel* my_portrait() { return find("my_champ_portrait"); }
    // Lets pending layout requests run, so that geometry is final.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // As drawn on screen: `color` in the middle, and not in the corner that the rounding cuts away.
    static void expect_shows(QLabel* label, const QColor& color) {
        SCOPED_TRACE(label->objectName().toStdString());
        ASSERT_FALSE(label->pixmap().isNull());
        const QImage drawn = label->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), color);
        EXPECT_NE(drawn.pixelColor(0, 0), color);
    }
    static void expect_empty(QLabel* label) {
        EXPECT_TRUE(label->pixmap().isNull()) << label->objectName().toStdString();
    }
};

TEST_F(PortraitTest, EachRowShowsItsChampionsPictureBetweenItsNumberAndName) {
    show_portrait(kAshe, png_bytes(solid_image(kRed)));
    show_portrait(kAnnie, png_bytes(solid_image(kBlue)));
    enter({kAshe, kAnnie, kJinx});
    settle();

    expect_shows(row_portrait(0), kRed);
    expect_shows(row_portrait(1), kBlue);
    expect_empty(row_portrait(2));  // none for Jinx
    const std::vector<BenchRow> bench = rows();
    EXPECT_EQ(bench[2].name->text(), "金克丝");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BenchRow& row = bench[static_cast<size_t>(i)];
        QLabel* portrait = row.portrait;
        EXPECT_EQ(portrait->parentWidget(), row.frame);
        EXPECT_EQ(portrait->size(), QSize(32, 32));
        EXPECT_LT(row.key->geometry().right(), portrait->x());
        EXPECT_LT(portrait->geometry().right(), row.name->x());
        // The picture's place is kept without one, so the names stand in one column.
        EXPECT_EQ(row.name->x(), bench[0].name->x());
    }

    // A click on the picture is a click on its row.
    QSignalSpy swaps(bench_panel(), &BenchPanel::swap_requested);
    QTest::mouseClick(row_portrait(1), Qt::LeftButton);
    ASSERT_EQ(swaps.count(), 1);
    EXPECT_EQ(swaps[0][0].toInt(), 1);
}

TEST_F(PortraitTest, APictureThatComesLaterFillsInWithoutRedrawingTheRows) {
    enter({kAshe, kAnnie}, kGaren);
    settle();
    const QRect name_place = rows()[1].name->geometry();
    QSignalSpy redrawn(bench_panel(), &BenchPanel::row_redrawn);

    show_portrait(kAnnie, png_bytes(solid_image(kGreen)));
    expect_shows(row_portrait(1), kGreen);
    expect_empty(row_portrait(0));
    expect_empty(my_portrait());
    // A later picture of the same champion replaces it.
    show_portrait(kAnnie, png_bytes(solid_image(kYellow)));
    expect_shows(row_portrait(1), kYellow);
    // One of a champion not shown changes nothing now.
    show_portrait(kZed, png_bytes(solid_image(kBlue)));
    expect_empty(row_portrait(0));
    settle();
    EXPECT_EQ(rows()[1].name->geometry(), name_place);
    EXPECT_EQ(redrawn.count(), 0);

    // The pictures stay with their champions, through the bench's changes and into the next champion select.
    show_session({kZed, kAshe});
    expect_shows(row_portrait(0), kBlue);
    expect_empty(row_portrait(1));  // Ashe, in the row that showed Annie
    MonitorAccess::leave_champ_select(*monitor);
    drain();
    enter({kAshe, kAnnie});
    expect_shows(row_portrait(1), kYellow);
}

TEST_F(PortraitTest, TheUsersChampionsPictureStandsBeforeTheirName) {
    show_portrait(kGaren, png_bytes(solid_image(kRed)));
    enter({kAshe}, kGaren);
    settle();
    QLabel* line = find("my_champ_label");
    QLabel* picture = my_portrait();
    EXPECT_EQ(line->text(), "当前英雄: 盖伦");
    EXPECT_EQ(picture->size(), QSize(24, 24));
    expect_shows(picture, kRed);
    EXPECT_EQ(picture->parentWidget(), line->parentWidget());
    EXPECT_LT(picture->geometry().right(), line->x());
    const int line_left = line->x();

    // The user now holds Ashe, whose picture comes after the line changed.
    show_session({kGaren}, kAshe);
    EXPECT_EQ(line->text(), "当前英雄: 艾希");
    expect_empty(picture);
    QSignalSpy redrawn(bench_panel(), &BenchPanel::row_redrawn);
    show_portrait(kAshe, png_bytes(solid_image(kBlue)));
    expect_shows(picture, kBlue);
    expect_shows(row_portrait(0), kRed);  // Garen, on the bench now
    EXPECT_EQ(redrawn.count(), 0);
    settle();
    EXPECT_EQ(line->x(), line_left);

    MonitorAccess::leave_champ_select(*monitor);
    drain();
    EXPECT_EQ(line->text(), "当前英雄: -");
    expect_empty(picture);
}

// Each kind of picture, given to a champion without one and to one whose row shows a picture already.
struct PictureCase {
    const char* name;
    std::string (*bytes)();
    bool shown;
};

// Failures name the case.
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

// The colour of every case's picture.
const QColor kMagenta("#C03CB4");

std::string square(int side) {
    return png_bytes(solid_image(kMagenta, {side, side}));
}

// `png` grown to `size` bytes with zeros after its end, where no reader looks.
std::string padded_to(std::size_t size) {
    std::string png = square(64);
    png.resize(size, '\0');
    return png;
}

// Noise, which PNG cannot compress: a long image data stream to cut.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    // The standard library's generator: a seeded QRandomGenerator crashes in the static Qt of the mingw
    // build under wine.
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = static_cast<quint32>(random());
        }
    }
    return image;
}

class PortraitRule : public PortraitTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PortraitRule, IsShownOrLeftOutWithoutAWord) {
    const PictureCase& c = GetParam();
    enter({kAshe, kAnnie});
    show_portrait(kAnnie, png_bytes(solid_image(kGreen)));
    auto* log = find<QPlainTextEdit>("log_textbox");
    const QString logged = log->toPlainText();
    show_portrait(kAshe, c.bytes());
    show_portrait(kAnnie, c.bytes());
    if (c.shown) {
        expect_shows(row_portrait(0), kMagenta);
        expect_shows(row_portrait(1), kMagenta);
    } else {
        expect_empty(row_portrait(0));
        expect_shows(row_portrait(1), kGreen);
    }
    EXPECT_EQ(rows()[0].name->text(), "艾希");
    EXPECT_EQ(log->toPlainText(), logged);
    EXPECT_TRUE(in_champ_select(*app));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PortraitRule,
    ::testing::Values(PictureCase{"Small", [] { return square(64); }, true},
                      PictureCase{"AtTheSideLimit", [] { return square(Portrait::kMostSide); }, true},
                      PictureCase{"AtTheByteLimit", [] { return padded_to(Portrait::kMostBytes); }, true},
                      PictureCase{"OverTheByteLimit", [] { return padded_to(Portrait::kMostBytes + 1); },
                                  false},
                      PictureCase{"TooWide",
                                  [] {
                                      return png_bytes(solid_image(kMagenta, {257, 256}));
                                  },
                                  false},
                      PictureCase{"TooTall",
                                  [] {
                                      return png_bytes(solid_image(kMagenta, {256, 257}));
                                  },
                                  false},
                      PictureCase{"FarTooLarge", [] { return square(300); }, false},
                      PictureCase{"Empty", [] { return std::string(); }, false},
                      PictureCase{"Garbage", [] { return std::string(4000, '\x5a'); }, false},
                      PictureCase{"CutInHalf",
                                  [] {
                                      std::string png = png_bytes(noise({64, 64}));
                                      png.resize(png.size() / 2);
                                      return png;
                                  },
                                  false},
                      PictureCase{"NotAPng",
                                  [] {
                                      QByteArray bytes;
                                      QBuffer buffer(&bytes);
                                      buffer.open(QIODevice::WriteOnly);
                                      solid_image(kMagenta).save(&buffer, "BMP");
                                      return bytes.toStdString();
                                  },
                                  false}),
    CaseName());

}  // namespace
}  // namespace kestrova::testing
