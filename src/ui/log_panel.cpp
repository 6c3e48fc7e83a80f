#include "ui/log_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTime>
#include <initializer_list>

#include "ui/event_hook.h"
#include "ui/grid.h"

namespace kestrova {
namespace {

using namespace Qt::Literals::StringLiterals;

QColor color_of(std::string_view tag) {
    for (const auto& [name, color] : LogPanel::kLogColors) {
        if (name == tag) {
            return QColor(QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size())));
        }
    }
    return QColor(theme::kText);
}

}  // namespace

LogPanel::LogPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("log_panel");
    theme::style_frame(this, theme::kPanel, 8);
    QGridLayout* grid = make_grid(this);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    auto* title = new QLabel(u"日志"_s, this);
    title->setObjectName("log_title");
    title->setFont(theme::font(14, true));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    theme::style_label(title, theme::kMuted);
    grid_place(grid, title, {0, 0}, Qt::AlignLeft | Qt::AlignVCenter, QMargins(12, 8, 12, 4));

    _log_textbox = new QPlainTextEdit(this);
    _log_textbox->setObjectName("log_textbox");
    _log_textbox->setReadOnly(true);
    _log_textbox->setFont(theme::font(13, false));
    _log_textbox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines break between words; a word longer than the whole line is broken inside rather than
    // scrolled sideways.
    _log_textbox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _log_textbox->setFrameShape(QFrame::NoFrame);
    _log_textbox->setStyleSheet(
        u"QPlainTextEdit#log_textbox { background-color: %1; color: %2; border: none;"
        " border-radius: 6px; padding: 4px 2px 4px 6px; selection-background-color: %3; }"_s.arg(
            QLatin1String(theme::kBase), QLatin1String(theme::kLogText), QLatin1String(theme::kAccent)));
    grid_place(grid, _log_textbox, {1, 0}, {}, QMargins(8, 0, 8, 8));

    // The only menu is ours: Qt's own (copy, select all) is switched off.
    _log_textbox->setContextMenuPolicy(Qt::PreventContextMenu);
    _log_textbox->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    hook_events(_log_textbox->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            _show_log_menu(static_cast<QMouseEvent*>(event));
            return true;
        }
        return false;
    });
}

void LogPanel::_show_log_menu(QMouseEvent* event) {
    // Not modal, so the window keeps draining the monitor's reports while the menu is open.
    auto* menu = new QMenu(this);
    menu->setObjectName("log_menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(u"清空日志"_s, this, &LogPanel::clear_log);
    menu->popup(event->globalPosition().toPoint());
}

std::string LogPanel::log_tag(const std::string& message) {
    return std::string(tag_of(log_level(message)));
}

std::string_view LogPanel::tag_of(LogLevel level) {
    switch (level) {
        case LogLevel::kSuccess:
            return "success";
        case LogLevel::kError:
            return "error";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kInfo:
            break;
    }
    return "info";
}

void LogPanel::append_log(const std::string& message) {
    append_log(message, log_level(message));
}

void LogPanel::append_log(const std::string& message, LogLevel level) {
    const QString line =
        u"[%1] %2\n"_s.arg(QTime::currentTime().toString(u"HH:mm:ss"_s), QString::fromStdString(message));
    QTextCharFormat format;
    format.setForeground(color_of(tag_of(level)));
    // insertText takes the message as plain text: markup in it (a client's error message, say) is shown
    // as written, never interpreted.
    QTextCursor cursor(_log_textbox->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line, format);
    // The newest line is always shown, even when the reader had scrolled up.
    _log_textbox->verticalScrollBar()->setValue(_log_textbox->verticalScrollBar()->maximum());
}

void LogPanel::clear_log() {
    _log_textbox->clear();
}

}  // namespace kestrova
