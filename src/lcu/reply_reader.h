#pragma once

// Reading an HTTP/1.1 answer off a connection we write requests on ourselves; for the files of src/lcu
// only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::detail {

// The bytes of one HTTP/1.1 request without a body: the request line, `Host`, Basic credentials when
// `user` is not empty, the extra header lines, and `Content-Length: 0`.
std::string request_text(std::string_view method, std::string_view target, std::string_view host,
                         std::string_view user, std::string_view password,
                         const std::vector<std::string>& headers);

// Standard base64 with padding.
std::string base64(std::string_view data);

// Takes one answer in the pieces it arrives in: the status line, the header fields and the body, whose
// end is told by Content-Length, by chunked transfer coding, or by the end of the connection. Interim
// answers (1xx) are skipped.
class ReplyReader {
  public:
    enum class Progress { kMore, kDone, kBroken };

    // A bound on what a broken peer can make us hold: far above any answer to a swap or an accept.
    static constexpr std::size_t kLongestReply = 1024 * 1024;

    // The next piece of the connection's bytes.
    Progress add(std::string_view bytes);
    // The peer closed the connection: done when the body runs to the end of it, else broken.
    Progress closed();

    long status() const { return _status; }
    const std::string& body() const { return _body; }
    // False when the connection cannot carry another request (`Connection: close`, or a body that ran
    // to the connection's end).
    bool keeps_connection() const { return _keeps_connection; }
    // Nothing of the answer has arrived yet.
    bool nothing_received() const { return _received == 0; }

  private:
    enum class Stage { kHead, kSizedBody, kChunkSize, kChunkData, kChunkEnd, kTrailers, kToTheEnd, kDone };

    Progress _advance();
    Progress _take_head(std::string_view head);
    // Moves what has arrived of the `_left` body bytes still due into the body; whether all of them came.
    bool _take_body();

    Stage _stage = Stage::kHead;
    std::string _pending;
    std::size_t _received = 0;
    std::size_t _left = 0;
    long _status = 0;
    std::string _body;
    bool _keeps_connection = true;
    bool _broken = false;
};

}  // namespace kestrova::detail
