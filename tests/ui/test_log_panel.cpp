// The log: tags and colours, plain-text lines with time stamps, scrolling, and clearing.
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <set>

#include "ui/log_panel.h"
#include "ui_fixture.h"

namespace kestrova::testing {
namespace {

TEST(LogTag, FirstMatchingListDecides) {
    struct Case {
        const char* message;
        const char* tag;
    };
    // Messages that begin alike can differ in tag: "盖伦 被队友换走" is an error when it ends in "交换失败"
    // but a warning when it ends in "已取消等待". An empty message matches nothing and falls back to
    // "info".
    const Case cases[] = {
        {"已连接客户端 (端口: 1)", "success"},
        {"已加载 170 个英雄中文名", "success"},
        {"无法加载英雄中文名，将暂时显示英雄编号", "info"},
        {"客户端连接中断，正在重新连接...", "error"},
        {"客户端认证已失效，正在重新连接...", "info"},
        {"监控异常: x", "error"},
        {"进入选人阶段", "info"},
        {"选人阶段结束", "info"},
        {"已自动接受对局", "info"},
        {"冷却中，已登记: 盖伦 (剩 3.2s)", "warning"},
        {"已取消: 盖伦", "warning"},
        {"交换中: 盖伦...", "info"},
        {"已交换: 盖伦", "success"},
        {"交换验证超时: 盖伦，已取消", "error"},
        {"盖伦 被队友换走，交换失败", "error"},
        {"盖伦 被队友换走，已取消等待", "warning"},
        {"交换超时: 盖伦，0.5s 后重试", "error"},
        {"交换失败(500): boom，0.5s 后重试", "error"},
        {"已开启自动接受", "success"},
        {"已关闭自动接受", "error"},
        // A champion's name may hold a keyword: the whole message is searched.
        {"交换中: 已交换...", "success"},
        // Success is tried before error.
        {"已连接，但加载失败", "success"},
        {"", "info"},
    };
    for (const Case& c : cases) {
        // The message is streamed into the failure text because the loop goes on after a mismatch
        // and nothing else would tell which row failed.
        EXPECT_EQ(LogPanel::log_tag(c.message), c.tag) << c.message;
    }
}

class LogPanelTest : public UiFixture {
  protected:
    QPlainTextEdit* log() { return find<QPlainTextEdit>("log_textbox"); }
    void append(const std::string& message) { find<LogPanel>("log_panel")->append_log(message); }
    // The log's lines, the empty one after the last line break left out.
    std::vector<QTextBlock> lines() {
        std::vector<QTextBlock> result;
        for (QTextBlock block = log()->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().isEmpty()) {
                result.push_back(block);
            }
        }
        return result;
    }
    // Every colour a line is drawn in.
    static std::set<std::string> colors_of(const QTextBlock& line) {
        std::set<std::string> colors;
        // A fragment is a run of text in one character format. A time stamp coloured differently
        // from its message would therefore put a second colour into the set.
        for (auto fragment = line.begin(); !fragment.atEnd(); ++fragment) {
            colors.insert(
                fragment.fragment().charFormat().foreground().color().name().toUpper().toStdString());
        }
        return colors;
    }
};

TEST_F(LogPanelTest, EachLineIsTimeStampedAndWhollyInItsTagsColour) {
    const std::pair<const char*, const char*> messages[] = {
        {"已交换: 盖伦", "#4ECDC4"},
        {"交换失败(500): boom，0.5s 后重试", "#FF6B6B"},
        {"已取消: 盖伦", "#FFD93D"},
        {"进入选人阶段", "#CCCCCC"},
    };
    for (const auto& [message, color] : messages) {
        append(message);
    }
    const std::vector<QTextBlock> written = lines();
    // This must stop the test on a mismatch, as the loop below uses the index of a written line to
    // read messages.
    ASSERT_EQ(written.size(), std::size(messages));
    // "[HH:MM:SS] " takes 11 characters, brackets and trailing space included, which is why the
    // message is read from position 11.
    const QRegularExpression stamp(QStringLiteral("^\\[([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d\\] "));
    for (size_t i = 0; i < written.size(); ++i) {
        const QString text = written[i].text();
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(stamp.match(text).hasMatch());
        EXPECT_EQ(text.mid(11).toStdString(), messages[i].first);
        EXPECT_EQ(colors_of(written[i]), std::set<std::string>{messages[i].second});
    }
    EXPECT_TRUE(log()->isReadOnly());
}

TEST_F(LogPanelTest, MarkupIsShownAsWritten) {
    // If this were read as HTML, the tags would vanish and "&amp;" would turn into "&". The text
    // also holds "交换失败", hence the error colour.
    append("交换失败(400): <b>x</b> &amp; <a href='y'>z</a>");
    ASSERT_EQ(lines().size(), size_t{1});
    EXPECT_EQ(lines()[0].text().mid(11), "交换失败(400): <b>x</b> &amp; <a href='y'>z</a>");
    EXPECT_EQ(colors_of(lines()[0]), std::set<std::string>{"#FF6B6B"});
}

TEST_F(LogPanelTest, TheNewestLineIsShownEvenAfterScrollingUp) {
    for (int i = 0; i < 200; ++i) {
        append("进入选人阶段 " + std::to_string(i));
    }
    QScrollBar* bar = log()->verticalScrollBar();
    // Without overflow the maximum would be 0, and the comparisons of value and maximum would pass
    // without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    append("最新的一行");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(lines().size(), size_t{201});  // no limit on lines
}

TEST_F(LogPanelTest, RightClickOffersOnlyClearingTheLog) {
    append("第一行");
    append("第二行");
    QWidget* viewport = log()->viewport();
    const QPoint where(20, 15);

    // The click goes to the viewport, in whose coordinates the point is given. The call has to
    // return with the menu still open, so a menu that blocks until it is closed would hang the
    // test here.
    QTest::mouseClick(viewport, Qt::RightButton, {}, where);
    const QList<QMenu*> menus = app->findChildren<QMenu*>();
    ASSERT_EQ(menus.size(), 1);  // ours, and not Qt's own
    QMenu* menu = menus[0];
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), viewport->mapToGlobal(where));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "清空日志");

    menu->actions()[0]->trigger();
    EXPECT_TRUE(log()->toPlainText().isEmpty());
    append("清空之后");
    ASSERT_EQ(lines().size(), size_t{1});
    // lines() would hide an empty block left at the top after clearing, so the first block is
    // checked directly. Only its end is compared because the time stamp comes first.
    EXPECT_TRUE(log()->document()->firstBlock().text().endsWith("清空之后"));
}

}  // namespace
}  // namespace kestrova::testing
