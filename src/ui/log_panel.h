#pragma once

#include <QFrame>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "monitor/log_level.h"
#include "ui/theme.h"

class QMouseEvent;
class QPlainTextEdit;

namespace kestrova {

// The log on the right: one coloured, time-stamped line per message, and a menu to clear it.
class LogPanel : public QFrame {
    Q_OBJECT

  public:
    // Line colours by tag, in the order the tags are tried.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLogColors{{
        {"success", theme::kTeal},
        {"error", theme::kCoral},
        {"warning", theme::kGold},
        {"info", theme::kLogText},
    }};

    explicit LogPanel(QWidget* parent);

    // The tag a line's colour comes from: "success", "error", "warning" or "info".
    static std::string log_tag(const std::string& message);
    static std::string_view tag_of(LogLevel level);

    // A line coloured by the level its words give.
    void append_log(const std::string& message);
    // A line of the monitor's, which came with its level.
    void append_log(const std::string& message, LogLevel level);
    void clear_log();

  private:
    void _show_log_menu(QMouseEvent* event);

    QPlainTextEdit* _log_textbox = nullptr;
};

}  // namespace kestrova
