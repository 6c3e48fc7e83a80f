// The log on the right: one coloured, time-stamped line per message, and a menu to clear it.
#include <QEvent>
#include <QFrame>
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

#include "ui/app.h"
#include "ui/grid.h"
#include "ui/theme.h"

namespace kestrova {
namespace {

bool contains_any(const std::string& message, std::initializer_list<std::string_view> keywords) {
    for (const std::string_view keyword : keywords) {
        if (message.find(keyword) != std::string::npos) {
            return true;
        }
    }
    return false;
}

QColor color_of(std::string_view tag) {
    for (const auto& [name, color] : App::LOG_COLORS) {
        if (name == tag) {
            return QColor(QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size())));
        }
    }
    return QColor(theme::kText);
}

}  // namespace

void App::_build_right_panel(QGridLayout* window_grid) {
    auto* panel = new QFrame(this);
    panel->setObjectName("log_panel");
    theme::style_frame(panel, theme::kPanel, 8);
    QGridLayout* grid = make_grid(panel);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    grid_place(window_grid, panel, {1, 1}, "nsew", {5, 10, 5, 5});

    auto* title = new QLabel("日志", panel);
    title->setObjectName("log_title");
    title->setFont(theme::font(14, true));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    theme::style_label(title, "#888888");
    grid_place(grid, title, {0, 0}, "w", {12, 12, 8, 4});

    log_textbox = new QPlainTextEdit(panel);
    log_textbox->setObjectName("log_textbox");
    log_textbox->setReadOnly(true);
    log_textbox->setFont(theme::font(13, false));
    log_textbox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines break between words; a word longer than the whole line is broken inside rather than
    // scrolled sideways.
    log_textbox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_textbox->setFrameShape(QFrame::NoFrame);
    log_textbox->setStyleSheet(
        "QPlainTextEdit#log_textbox { background-color: #1D1E1E; color: #CCCCCC; border: none;"
        " border-radius: 6px; padding: 4px 2px 4px 6px; selection-background-color: #1F6AA5; }");
    grid_place(grid, log_textbox, {1, 0}, "nsew", {8, 8, 0, 8});

    // The only menu is ours: Qt's own (copy, select all) is switched off.
    log_textbox->setContextMenuPolicy(Qt::PreventContextMenu);
    log_textbox->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    hook_events(log_textbox->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            _show_log_menu(static_cast<QMouseEvent*>(event));
            return true;
        }
        return false;
    });
}

void App::_show_log_menu(QMouseEvent* event) {
    // Not modal, so the window keeps draining the monitor's reports while the menu is open.
    auto* menu = new QMenu(this);
    menu->setObjectName("log_menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("清空日志", this, &App::_clear_log);
    menu->popup(event->globalPosition().toPoint());
}

std::string App::_log_tag(const std::string& message) {
    if (contains_any(message, {"已交换", "已连接", "已加载", "已开启"})) {
        return "success";
    }
    if (contains_any(message, {"失败", "错误", "异常", "超时", "已关闭", "中断"})) {
        return "error";
    }
    if (contains_any(message, {"冷却", "已登记", "已取消", "被换走", "等待"})) {
        return "warning";
    }
    return "info";
}

void App::_append_log(const std::string& message) {
    const QString line =
        QStringLiteral("[%1] %2\n")
            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), QString::fromStdString(message));
    QTextCharFormat format;
    format.setForeground(color_of(_log_tag(message)));
    // insertText takes the message as plain text: markup in it (a client's error message, say) is shown
    // as written, never interpreted.
    QTextCursor cursor(log_textbox->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line, format);
    // The newest line is always shown, even when the reader had scrolled up.
    log_textbox->verticalScrollBar()->setValue(log_textbox->verticalScrollBar()->maximum());
}

void App::_clear_log() {
    log_textbox->clear();
}

}  // namespace kestrova
