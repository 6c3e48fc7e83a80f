#include "monitor/log_level.h"

#include <algorithm>
#include <initializer_list>

namespace kestrova {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

LogLevel log_level(std::string_view message) {
    if (contains_any(message, {"已交换", "已连接", "已加载", "已开启"})) {
        return LogLevel::kSuccess;
    }
    if (contains_any(message, {"失败", "错误", "异常", "超时", "已关闭", "中断"})) {
        return LogLevel::kError;
    }
    if (contains_any(message, {"冷却", "已登记", "已取消", "被换走", "等待"})) {
        return LogLevel::kWarning;
    }
    return LogLevel::kInfo;
}

}  // namespace kestrova
