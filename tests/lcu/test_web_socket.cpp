// How the pieces in which frames arrive become whole messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lcu/web_socket.h"

namespace kestrova::detail {
namespace {

struct Piece {
    bool text;
    std::string data;
    bool ends;
};

std::vector<std::string> join(const std::vector<Piece>& pieces) {
    MessageJoiner joiner;
    std::vector<std::string> messages;
    for (const Piece& piece : pieces) {
        if (auto message = joiner.add(piece.text, piece.data, piece.ends)) {
            messages.push_back(std::move(*message));
        }
    }
    return messages;
}

TEST(MessageJoiner, JoinsPiecesAndPassesOverWhatIsNotText) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<std::string> messages;
    };
    const std::string big(MessageJoiner::kLongestMessage, 'x');
    const Case cases[] = {
        {"whole messages", {{true, "[8]", true}, {true, "[0]", true}}, {"[8]", "[0]"}},
        {"a message in pieces",
         {{true, "[8,", false}, {true, "\"t\"", false}, {true, "]", true}},
         {"[8,\"t\"]"}},
        {"an empty message", {{true, "", true}}, {""}},
        {"binary, whole and in pieces",
         {{false, "ab", true}, {false, "c", false}, {false, "d", true}, {true, "[1]", true}},
         {"[1]"}},
        {"the longest message passes",
         {{true, big.substr(0, 10), false}, {true, big.substr(10), true}},
         {big}},
        {"a longer one is dropped whole, the next comes",
         {{true, big, false}, {true, "y", false}, {true, "z", true}, {true, "[2]", true}},
         {"[2]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join(c.pieces), c.messages);
    }
}

}  // namespace
}  // namespace kestrova::detail
