// Answers read off a connection we write requests on ourselves: however the bytes are cut into pieces,
// the status, the body and whether the connection can carry another request come out the same.
#include <gtest/gtest.h>

#include <string>

#include "lcu/reply_reader.h"

namespace kestrova::detail {
namespace {

using Progress = ReplyReader::Progress;

struct Case {
    const char* name;
    std::string bytes;
    // The connection closes after `bytes`.
    bool closes;
    Progress progress;
    long status;
    std::string body;
    bool keeps;
};

const Case kCases[] = {
    {"no content", "HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n", false, Progress::kDone, 204, "", true},
    {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-type: application/json\r\n\r\n[1,2]", false,
     Progress::kDone, 200, "[1,2]", true},
    {"field names in any case", "HTTP/1.1 500 Oops\r\ncontent-length: 2\r\n\r\n{}", false, Progress::kDone,
     500, "{}", true},
    {"chunked, with an extension and a trailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: "
     "1\r\n\r\n",
     false, Progress::kDone, 200, "abc0123456789", true},
    {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
     false, Progress::kDone, 200, "x", true},
    {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false,
     Progress::kDone, 200, "ok", false},
    {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, Progress::kDone, 200, "ok",
     false},
    {"to the connection's end", "HTTP/1.1 200 OK\r\n\r\nall of it", true, Progress::kDone, 200, "all of it",
     false},
    {"cut inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, Progress::kBroken, 200,
     "abc", true},
    {"cut inside the head", "HTTP/1.1 200 OK\r\nContent-Le", true, Progress::kBroken, 0, "", true},
    {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, Progress::kBroken, 0, "", true},
    {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false, Progress::kBroken,
     200, "", true},
    {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
     Progress::kBroken, 200, "", true},
};

Progress feed(ReplyReader& reader, const Case& c, std::size_t piece) {
    Progress progress = Progress::kMore;
    for (std::size_t at = 0; at < c.bytes.size() && progress == Progress::kMore; at += piece) {
        progress = reader.add(std::string_view(c.bytes).substr(at, piece));
    }
    if (c.closes && progress == Progress::kMore) {
        progress = reader.closed();
    }
    return progress;
}

TEST(ReplyReader, ReadsEachAnswerWhateverPiecesItComesIn) {
    for (const Case& c : kCases) {
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            ReplyReader reader;
            EXPECT_TRUE(reader.nothing_received());
            EXPECT_EQ(feed(reader, c, piece), c.progress);
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.body(), c.body);
            if (c.progress == Progress::kDone) {
                EXPECT_EQ(reader.keeps_connection(), c.keeps);
            }
        }
    }
}

TEST(ReplyReader, AnAnswerBeyondTheBoundIsBrokenNotHeld) {
    ReplyReader reader;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(ReplyReader::kLongestReply + 1) + "\r\n\r\n";
    ASSERT_EQ(reader.add(head), Progress::kMore);
    EXPECT_EQ(reader.add(std::string(ReplyReader::kLongestReply + 1, 'x')), Progress::kBroken);
}

TEST(RequestText, NamesTheServerTheCredentialsAndAnEmptyBody) {
    EXPECT_EQ(
        request_text("POST", "/a/b?c=1", "127.0.0.1:2999", "riot", "pass word", {"Accept: application/json"}),
        "POST /a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1:2999\r\nAuthorization: Basic cmlvdDpwYXNzIHdvcmQ=\r\n"
        "Accept: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(request_text("GET", "/", "h:1", "", "", {}),
              "GET / HTTP/1.1\r\nHost: h:1\r\nContent-Length: 0\r\n\r\n");
    for (const auto& [in, out] :
         {std::pair{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}}) {
        EXPECT_EQ(base64(in), out);
    }
}

}  // namespace
}  // namespace kestrova::detail
