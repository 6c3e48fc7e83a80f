/*
 * Gives the whole application its look and restyles single labels and frames while it runs.
 * apply() puts style, palette, font and style sheet on the application object, and font() later
 * copies its families from there, so it gives the right ones only after apply(). style_label() and
 * style_frame() turn their arguments into a style sheet text and compare it with the one the
 * widget holds; no other record of the current look is kept.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QStyleFactory>

namespace kestrova::theme {
namespace {

using namespace Qt::Literals::StringLiterals;

// Families tried in order for every character; Latin and Chinese come from the same family wherever the
// platform has one that holds both, so that mixed lines share one baseline.
QStringList font_families() {
#if defined(_WIN32)
    return {u"Microsoft YaHei UI"_s, u"Microsoft YaHei"_s, u"Segoe UI"_s, u"SimHei"_s};
#elif defined(__APPLE__)
    return {u"PingFang SC"_s, u"Hiragino Sans GB"_s, u"Helvetica Neue"_s};
#else
    return {u"Noto Sans CJK SC"_s,    u"Noto Sans SC"_s, u"Source Han Sans SC"_s,
            u"WenQuanYi Micro Hei"_s, u"Noto Sans"_s,    u"DejaVu Sans"_s};
#endif
}

// setColor without a group writes the active, inactive and disabled colours alike. The disabled
// exceptions therefore have to come last, or the general calls would overwrite them.
QPalette dark_palette() {
    QPalette palette;
    const QColor window(kWindow);
    const QColor panel(kPanel);
    const QColor text(kText);
    const QColor muted("#7A7A7A");
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(kBase));
    palette.setColor(QPalette::AlternateBase, panel);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, panel);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(kCoral));
    palette.setColor(QPalette::Highlight, QColor(kAccent));
    palette.setColor(QPalette::HighlightedText, QColor(kWhite));
    palette.setColor(QPalette::Link, QColor("#3B8ED0"));
    palette.setColor(QPalette::ToolTipBase, panel);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    // The five bevel shades run from light to dark around the button colour: #2B2B2B lies between
    // Midlight (#333333) and Mid (#2A2A2A). Keep that order when changing one, since styles derive
    // edges from it.
    palette.setColor(QPalette::Light, QColor("#3A3A3A"));
    palette.setColor(QPalette::Midlight, QColor("#333333"));
    palette.setColor(QPalette::Mid, QColor("#2A2A2A"));
    palette.setColor(QPalette::Dark, QColor("#1A1A1A"));
    palette.setColor(QPalette::Shadow, QColor("#000000"));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, muted);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor("#3A3A3A"));
    return palette;
}

// Menus and scroll bars in the window's colours; frames and labels get their rules one by one.
constexpr const char* kStyleSheet = R"(
QMenu {
    background-color: #2B2B2B;
    color: #DCE4EE;
    border: 1px solid #3A3A3A;
    border-radius: 6px;
    padding: 4px;
}
QMenu::item {
    padding: 6px 22px;
    border-radius: 4px;
}
QMenu::item:selected {
    background-color: #1F6AA5;
    color: #FFFFFF;
}
QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 2px 2px 2px 0px;
}
QScrollBar::handle:vertical {
    background: #4A4D50;
    border-radius: 4px;
    min-height: 24px;
}
QScrollBar::handle:vertical:hover {
    background: #5E6164;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
    background: transparent;
}
QToolTip {
    background-color: #2B2B2B;
    color: #DCE4EE;
    border: 1px solid #3A3A3A;
}
)";

// Every other text passes through unchecked, so it has to be a colour that style sheets
// understand, such as "#2B2B2B".
QString css_color(const std::string& color) {
    return color == kTransparent ? u"transparent"_s : QString::fromStdString(color);
}

}  // namespace

void apply(QApplication& application) {
    application.setStyle(QStyleFactory::create(u"Fusion"_s));
    application.setPalette(dark_palette());
    // Starts from the system's font, so that only families and size change. A size in pixels
    // replaces the one in points, which keeps text in step with widgets measured in pixels.
    QFont base = application.font();
    base.setFamilies(font_families());
    base.setPixelSize(13);
    application.setFont(base);
    application.setStyleSheet(QString::fromUtf8(kStyleSheet));
}

QFont font(int pixel_size, bool bold) {
    QFont result = QApplication::font();
    result.setPixelSize(pixel_size);
    // Set in both cases, so that a bold application font does not show through when normal is
    // asked for.
    result.setWeight(bold ? QFont::Bold : QFont::Normal);
    return result;
}

void style_label(QLabel* label, const std::string& color, const std::string& background, int radius) {
    // With kTeal and the defaults this gives "color: #4ECDC4; background-color: transparent;"; a
    // radius of 6 appends " border-radius: 6px;". The whole sheet is replaced, so a rule set on
    // the label elsewhere is lost.
    QString sheet = u"color: %1; background-color: %2;"_s.arg(css_color(color), css_color(background));
    if (radius > 0) {
        sheet += u" border-radius: %1px;"_s.arg(radius);
    }
    if (label->styleSheet() != sheet) {
        label->setStyleSheet(sheet);
    }
}

void style_frame(QFrame* frame, const std::string& background, int radius) {
    // The frame needs its object name before this call, and a later rename leaves the rule without
    // a match. The first arg() fills %1 and %2 together, the second the remaining %3. A child
    // label of the same name would match too, because QLabel is a QFrame.
    const QString sheet = u"QFrame#%1 { background-color: %2; border: none; border-radius: %3px; }"_s
                              .arg(frame->objectName(), css_color(background))
                              .arg(radius);
    if (frame->styleSheet() != sheet) {
        frame->setStyleSheet(sheet);
    }
}

}  // namespace kestrova::theme
