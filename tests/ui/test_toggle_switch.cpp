// The on/off switch on its own: how it changes, what it reports, and how it is drawn.
#include <QSignalSpy>
#include <QTest>

#include "ui/theme.h"
#include "ui/widgets/toggle_switch.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

TEST(ToggleSwitch, UserChangesAreClicksProgramChangesAreNot) {
    ToggleSwitch toggle("自动接受对局");
    QSignalSpy clicks(&toggle, &ToggleSwitch::clicked);
    EXPECT_FALSE(toggle.isChecked());

    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(toggle.sizeHint().width() - 3, 5));  // on the text
    EXPECT_TRUE(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(clicks.size(), 2);

    toggle.setChecked(true);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(clicks.size(), 2);
}

TEST(ToggleSwitch, LeavesRoomForItsWholeText) {
    ToggleSwitch toggle("自动接受对局");
    toggle.setFont(theme::font(13, false));
    const int text_width = QFontMetrics(toggle.font()).horizontalAdvance("自动接受对局");
    EXPECT_GE(toggle.sizeHint().width(), 36 + text_width);
    EXPECT_GE(toggle.sizeHint().height(), QFontMetrics(toggle.font()).height());
}

TEST(ToggleSwitch, TrackTurnsBlueAndTheKnobMovesOver) {
    ToggleSwitch toggle("");
    toggle.resize(toggle.sizeHint());
    const int middle = toggle.height() / 2;
    auto pixel = [&](int x) { return toggle.grab().toImage().pixelColor(x, middle); };
    // Off: the knob at the left end, the track's right end dark.
    EXPECT_EQ(pixel(30), QColor(theme::kSwitchTrack));
    EXPECT_EQ(pixel(10), QColor(theme::kSwitchKnob));
    toggle.setChecked(true);
    EXPECT_EQ(pixel(7), QColor(theme::kAccent));
    EXPECT_EQ(pixel(28), QColor(theme::kSwitchKnob));
}

}  // namespace
}  // namespace kestrova::testing
