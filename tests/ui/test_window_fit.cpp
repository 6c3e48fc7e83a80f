// The window on laptop and small screens at the scales Windows offers: it fits what the taskbar leaves,
// stands at its right edge, and keeps all ten bench rows on screen and clickable.
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "ui/desktop.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

// A screen as Windows describes it: its size in device pixels and its scale.
struct ScreenCase {
    const char* name;
    int width;
    int height;
    int percent;
    const char* screenshot = nullptr;  // written to $KESTROVA_SCREENSHOT_DIR when that is set
};

constexpr std::array kScreens{
    ScreenCase{"1920x1080@100", 1920, 1080, 100},
    ScreenCase{"1920x1080@125", 1920, 1080, 125},
    ScreenCase{"1920x1080@150", 1920, 1080, 150},
    ScreenCase{"1920x1080@175", 1920, 1080, 175, "6-1920x1080-175.png"},
    ScreenCase{"1920x1080@200", 1920, 1080, 200},
    ScreenCase{"1366x768@100", 1366, 768, 100},
    ScreenCase{"1366x768@125", 1366, 768, 125, "7-1366x768-125.png"},
};

// Where each screen starts on the desktop, in device pixels: side by side, the first one primary.
int device_left(const ScreenCase& screen) {
    int left = 0;
    for (const ScreenCase& before : kScreens) {
        if (std::string_view(before.name) == screen.name) {
            break;
        }
        left += before.width;
    }
    return left;
}

// Qt's offscreen platform with every screen of the table, each scaled as Windows scales it (through its
// logical DPI, as on Windows). Platform options are read once, when the fixture's QApplication is made,
// which is after every static object of the program. The file is named relative to the working folder:
// the options are separated by colons, and a Windows path has one after its drive letter.
struct TableScreens {
    const std::filesystem::path config =
        std::filesystem::current_path() /
        ("fit-screens-" + std::to_string(QCoreApplication::applicationPid()) + ".json");
    TableScreens() {
        std::ostringstream screens;
        for (const ScreenCase& screen : kScreens) {
            screens << (screens.tellp() > 0 ? ",\n" : "") << R"({"name": ")" << screen.name << R"(", "x": )"
                    << device_left(screen) << R"(, "y": 0, "width": )" << screen.width << R"(, "height": )"
                    << screen.height << R"(, "logicalDpi": )" << 96 * screen.percent / 100 << "}";
        }
        std::ofstream(config) << R"({"screens": [)" << screens.str() << "]}";
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(QString::fromStdU16String(
                                                                 config.filename().u16string())));
    }
    ~TableScreens() {
        std::error_code ignored;
        std::filesystem::remove(config, ignored);
    }
};
[[maybe_unused]] const TableScreens kTableScreens;

// Windows 11's taskbar along the bottom, in logical pixels at any scale.
constexpr int kTaskbar = 48;
// The offscreen platform gives a window a frame of 2 pixels all round; Windows gives it a title bar and
// borders of about 39 logical pixels in height. The free area the tests describe leaves the difference
// out as well, so that the window has no more room here than on Windows.
constexpr int kTitleBarBeyondFrame = 39 - 4;

QRect free_area(const QScreen& screen) {
    return screen.geometry().adjusted(0, kTitleBarBeyondFrame, 0, -kTaskbar);
}

QScreen* screen_named(const char* name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name)) {
            return screen;
        }
    }
    return nullptr;
}

// A desktop whose client window stands in the middle of `client_screen`, or that has none.
Desktop desktop(const ScreenCase* client_screen) {
    Desktop desktop;
    desktop.client_window_centre = [client_screen]() -> std::optional<QPoint> {
        if (client_screen == nullptr) {
            return std::nullopt;
        }
        return QPoint(device_left(*client_screen) + client_screen->width / 2, client_screen->height / 2);
    };
    desktop.available_area = free_area;
    return desktop;
}

std::string describe(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " +
           std::to_string(rect.x()) + "," + std::to_string(rect.y());
}

const std::vector<std::int64_t> kTenChampions{kAshe,  kAnnie, kJinx,   kLux, kTeemo,
                                              kYasuo, kAhri,  kEzreal, kZed, kSona};

// Whether all of `widget` can be seen in `window`: every parent up to the window holds it whole.
bool shown_whole(QWidget* widget, QWidget* window) {
    if (!widget->isVisible()) {
        return false;
    }
    for (QWidget* part = widget; part != window; part = part->parentWidget()) {
        const QRect in_parent(part->mapToParent(QPoint(0, 0)), part->size());
        if (!part->parentWidget()->rect().contains(in_parent)) {
            return false;
        }
    }
    return true;
}

class WindowFit : public UiFixture {
  protected:
    WindowFit() {
        EXPECT_EQ(QGuiApplication::screens().size(), kScreens.size()) << "the screens were not taken";
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // All ten rows whole on the window, each its full height, none over another; the status bar whole.
    void expect_ten_rows_shown() {
        settle();
        const std::vector<BenchRow> shown = rows();
        ASSERT_EQ(shown.size(), kTenChampions.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            EXPECT_TRUE(shown_whole(shown[i].frame, app));
            EXPECT_TRUE(shown_whole(shown[i].name, app));
            EXPECT_EQ(shown[i].frame->height(), BenchPanel::kRowHeight);
            for (size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(shown[i].frame->geometry().intersects(shown[j].frame->geometry()))
                    << "row " << j + 1;
            }
        }
        auto* status_bar = find<QFrame>("status_bar");
        EXPECT_TRUE(shown_whole(status_bar, app));
        EXPECT_GE(status_bar->height(), status_bar->minimumSizeHint().height());
        for (const char* name : {"status_label", "countdown_label"}) {
            EXPECT_TRUE(shown_whole(find(name), app)) << name;
        }
    }

    // A click where row ten is, delivered as the window system delivers it: to whatever lies there.
    void click_row_ten() {
        QFrame* row = rows().at(9).frame;
        const QPoint centre = row->mapTo(app.data(), row->rect().center());
        QTest::mouseClick(app->windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
        MonitorAccess::run_intents(*monitor);  // the click reaches the monitor
    }
};

class WindowOnScreen : public WindowFit, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(WindowOnScreen, StandsInTheFreeAreaWithAllTenRowsClickable) {
    const ScreenCase& screen_case = GetParam();
    QScreen* screen = screen_named(screen_case.name);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devicePixelRatio(), screen_case.percent / 100.0);
    reopen(desktop(&screen_case));
    settle();

    // On the client's screen, at the right edge of the free area, vertically centred.
    EXPECT_EQ(app->screen(), screen);
    const QRect area = free_area(*screen);
    const QRect frame = app->frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
        << " in " << area.width() << "x" << area.height();
    EXPECT_NEAR(frame.right(), area.right(),
                1);  // at a scale of 1.75, a logical pixel is not a whole device pixel
    EXPECT_NEAR(frame.center().y(), area.center().y(), 1);
    if (screen_case.percent == 100) {
        EXPECT_EQ(app->size(), App::kSize);
    }
    EXPECT_EQ(app->minimumSize(), app->maximumSize()) << "the user cannot resize it";

    enter(kTenChampions);
    expect_ten_rows_shown();
    click_row_ten();
    EXPECT_EQ(state(), SwapState::kSwapping);
    const std::optional<ChampionEntry> target = MonitorAccess::pending_target(*monitor);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->id, kSona);

    const QByteArray folder = qgetenv("KESTROVA_SCREENSHOT_DIR");
    if (!folder.isEmpty() && screen_case.screenshot != nullptr) {
        MonitorAccess::publish_update(*monitor);
        drain();
        settle();
        const QString path = QFile::decodeName(folder) + u'/' + QLatin1String(screen_case.screenshot);
        EXPECT_TRUE(app->grab().save(path, "PNG")) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnScreen, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 c = (c == 'x' || c == '@') ? '_' : c;
                             }
                             return "screen_" + name;
                         });

TEST_F(WindowFit, WithoutAClientOpensOnThePrimaryScreenAndStaysInsideWhenMoved) {
    reopen(desktop(nullptr));
    settle();
    QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(app->screen(), primary);
    EXPECT_TRUE(free_area(*primary).contains(app->frameGeometry()));
    EXPECT_EQ(app->size(), App::kSize);
    enter(kTenChampions);

    // Dragged onto the screen at 200 %, standing out at its bottom right: it shrinks and comes back in.
    QScreen* sharp = screen_named("1920x1080@200");
    ASSERT_NE(sharp, nullptr);
    app->move(free_area(*sharp).bottomRight() - QPoint(100, 100));
    app->setScreen(sharp);
    settle();
    EXPECT_TRUE(free_area(*sharp).contains(app->frameGeometry()))
        << describe(app->frameGeometry()) << " in " << describe(free_area(*sharp));
    expect_ten_rows_shown();

    // Back on a screen with room, it takes its full size again.
    app->move(free_area(*primary).topLeft() + QPoint(50, 50));
    app->setScreen(primary);
    settle();
    EXPECT_EQ(app->size(), App::kSize);
    EXPECT_TRUE(free_area(*primary).contains(app->frameGeometry()))
        << describe(app->frameGeometry()) << " in " << describe(free_area(*primary));
    expect_ten_rows_shown();
    click_row_ten();
    ASSERT_TRUE(MonitorAccess::pending_target(*monitor).has_value());
    EXPECT_EQ(MonitorAccess::pending_target(*monitor)->id, kSona);
}

}  // namespace
}  // namespace kestrova::testing
