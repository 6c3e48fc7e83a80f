#include "ui_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>
#include <memory>

#include "name_mapper_access.h"
#include "ui/theme.h"

namespace kestrova::testing {
namespace {

// One QApplication for the whole test program, themed as the program themes it.
class QtEnvironment : public ::testing::Environment {
  public:
    // Both variables must be set before the QApplication is constructed, because it loads its
    // platform plugin then. Values already in the environment win.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");  // no display needed, also when run by hand
        }
#ifdef KESTROVA_QT_PLUGIN_PATH
        if (qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH")) {
            qputenv("QT_PLUGIN_PATH", KESTROVA_QT_PLUGIN_PATH);
        }
#endif
        _application = std::make_unique<QApplication>(_argc, _argv);
        theme::apply(*_application);
    }
    void TearDown() override {
        _application.reset();
    }

  private:
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // members declared ahead of it.
    int _argc = 1;
    char _name[16] = "test_ui";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _application;
};

[[maybe_unused]] const ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

std::string text_color(QLabel* label) {
    // A style sheet's colour reaches the palette only when the widget is polished, which otherwise
    // waits until it is first shown.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText).name().toUpper().toStdString();
}

std::string png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toStdString();
}

QImage solid_image(const QColor& color, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

bool wait_until(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(std::chrono::seconds(20));
    // The condition is tested before the deadline, so one that already holds returns true without
    // running any events.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

std::vector<BenchRow> bench_rows(QWidget& window) {
    std::vector<BenchRow> rows;
    // Rows are numbered from 0 without gaps, so the first missing name ends the list: with
    // champ_row_0 to champ_row_4 present, the search for champ_row_5 returns five rows.
    for (int index = 0;; ++index) {
        auto* frame = window.findChild<QFrame*>(QStringLiteral("champ_row_%1").arg(index));
        if (frame == nullptr) {
            return rows;
        }
        const auto part = [&](const char* prefix) {
            auto* label =
                frame->findChild<QLabel*>(QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(index));
            // A missing label fails the test but leaves a null pointer in the row, so the
            // remaining rows are still collected.
            EXPECT_NE(label, nullptr) << prefix << " " << index;
            return label;
        };
        rows.push_back(
            {frame, part("champ_key"), part("champ_name"), part("champ_check"), part("champ_portrait")});
    }
}

bool in_champ_select(QWidget& window) {
    auto* panel = window.findChild<BenchPanel*>("bench_panel");
    EXPECT_NE(panel, nullptr);
    return panel != nullptr && panel->in_champ_select();
}

UiFixture::UiFixture() {
    cache.write("names.json", R"({"86": "盖伦", "22": "艾希", "1": "安妮", "222": "金克丝", "99": "拉克丝",
        "17": "提莫", "157": "亚索", "103": "阿狸", "81": "伊泽瑞尔", "238": "劫", "37": "娑娜", "254": "蔚",
        "412": "锤石"})");
    names = std::make_shared<ChampionNameMapper>(cache / "names.json");
    EXPECT_TRUE(NameMapperAccess::load_cache(*names));
    monitor =
        std::make_shared<ChampSelectMonitor>(lcu, names, bridge.sink(), [this] { return monitor_time(); });
    open_window(Desktop::system());
}

UiFixture::~UiFixture() {
    // The window goes while the monitor and connector members still exist. When a test has already
    // destroyed it, the QPointer is null and the delete does nothing.
    delete app.data();
}

void UiFixture::reopen(Desktop desktop, std::unique_ptr<BenchKeys> keys) {
    delete app.data();
    open_window(std::move(desktop), std::move(keys));
}

void UiFixture::open_window(Desktop desktop, std::unique_ptr<BenchKeys> keys) {
    app = new App(monitor, bridge, std::move(desktop), std::move(keys));
    bench_panel()->set_clock([this] { return monitor_time(); });
    app->show();
}

void UiFixture::enter(const std::vector<std::int64_t>& bench, std::int64_t mine, int seconds_left) {
    MonitorAccess::enter_champ_select(*monitor);
    show_session(bench, mine, seconds_left);
}

void UiFixture::show_session(const std::vector<std::int64_t>& bench, std::int64_t mine, int seconds_left) {
    MonitorAccess::store_session(*monitor, make_session(bench, mine, seconds_left));
    MonitorAccess::publish_update(*monitor);
    drain();
}

void UiFixture::show_portrait(std::int64_t champion_id, std::string png) {
    MonitorAccess::send_event(*monitor, PortraitArrived{Portrait{champion_id, std::move(png)}});
    drain();
}

void UiFixture::tick_at(double t) {
    // The clock moves first because the monitor reads it while acting. Nothing is drained here, so
    // a test that looks at the window afterwards must drain itself.
    now = t;
    MonitorAccess::swap_time_passes(*monitor);
}

void UiFixture::complete_swap(const std::vector<std::int64_t>& bench, int index) {
    ASSERT_TRUE(MonitorAccess::ask_for(*monitor, bench[static_cast<size_t>(index)]));
    ASSERT_EQ(state(), SwapState::kSwapping);
    std::vector<std::int64_t> after = bench;
    const std::int64_t taken = after[static_cast<size_t>(index)];
    after.erase(after.begin() + index);
    after.push_back(kGaren);
    MonitorAccess::store_session(*monitor, make_session(after, taken, kSecondsLeft));
    ASSERT_EQ(state(), SwapState::kSwapped);
    MonitorAccess::drop_jobs(*monitor);  // the attempt's request no longer matters
}

}  // namespace kestrova::testing
