#include "lcu/reply_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "util/text.h"

namespace kestrova::detail {
namespace {

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the comma-separated list `value` names `token`.
bool lists(std::string_view value, std::string_view token) {
    for (const std::string& item : split(value, ',')) {
        if (same_word(trim(item), token)) {
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> number(std::string_view text, int base) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string base64(std::string_view data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            v = (v << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

std::string request_text(std::string_view method, std::string_view target, std::string_view host,
                         std::string_view user, std::string_view password,
                         const std::vector<std::string>& headers) {
    std::string text;
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n");
    if (!user.empty()) {
        std::string credentials(user);
        credentials.append(":").append(password);
        text.append("Authorization: Basic ").append(base64(credentials)).append("\r\n");
    }
    for (const std::string& header : headers) {
        text.append(header).append("\r\n");
    }
    text.append("Content-Length: 0\r\n\r\n");
    return text;
}

ReplyReader::Progress ReplyReader::add(std::string_view bytes) {
    if (_stage == Stage::kDone || _broken) {
        return _broken ? Progress::kBroken : Progress::kDone;
    }
    _received += bytes.size();
    _pending.append(bytes);
    if (_pending.size() + _body.size() > kLongestReply) {
        _broken = true;
        return Progress::kBroken;
    }
    return _advance();
}

ReplyReader::Progress ReplyReader::closed() {
    if (_stage == Stage::kToTheEnd) {
        _body += std::exchange(_pending, std::string());
        _stage = Stage::kDone;
        _keeps_connection = false;
    }
    return _stage == Stage::kDone && !_broken ? Progress::kDone : Progress::kBroken;
}

ReplyReader::Progress ReplyReader::_advance() {
    for (;;) {
        switch (_stage) {
            case Stage::kHead: {
                const std::size_t end = _pending.find("\r\n\r\n");
                if (end == std::string::npos) {
                    return Progress::kMore;
                }
                const std::string head = _pending.substr(0, end);
                _pending.erase(0, end + 4);
                if (const Progress progress = _take_head(head); progress != Progress::kMore) {
                    return progress;
                }
                break;
            }
            case Stage::kSizedBody:
                if (!_take_body()) {
                    return Progress::kMore;
                }
                _stage = Stage::kDone;
                break;
            case Stage::kChunkSize: {
                const std::size_t end = _pending.find("\r\n");
                if (end == std::string::npos) {
                    return Progress::kMore;
                }
                std::string_view line(_pending.data(), end);
                line = trim(line.substr(0, line.find(';')));  // chunk extensions mean nothing to us
                const std::optional<std::size_t> size = number(line, 16);
                if (!size || *size > kLongestReply) {
                    _broken = true;
                    return Progress::kBroken;
                }
                _pending.erase(0, end + 2);
                _left = *size;
                _stage = *size == 0 ? Stage::kTrailers : Stage::kChunkData;
                break;
            }
            case Stage::kChunkData:
                if (!_take_body()) {
                    return Progress::kMore;
                }
                _stage = Stage::kChunkEnd;
                break;
            case Stage::kChunkEnd:
                if (_pending.size() < 2) {
                    return Progress::kMore;
                }
                if (_pending.compare(0, 2, "\r\n") != 0) {
                    _broken = true;
                    return Progress::kBroken;
                }
                _pending.erase(0, 2);
                _stage = Stage::kChunkSize;
                break;
            case Stage::kTrailers: {
                const std::size_t end = _pending.find("\r\n");
                if (end == std::string::npos) {
                    return Progress::kMore;
                }
                _pending.erase(0, end + 2);
                if (end == 0) {
                    _stage = Stage::kDone;
                }
                break;
            }
            case Stage::kToTheEnd:
                return Progress::kMore;
            case Stage::kDone:
                // Bytes after the answer were never asked for: the connection cannot be trusted again.
                if (!_pending.empty()) {
                    _keeps_connection = false;
                }
                return Progress::kDone;
        }
    }
}

bool ReplyReader::_take_body() {
    const std::size_t take = std::min(_left, _pending.size());
    _body.append(_pending, 0, take);
    _pending.erase(0, take);
    _left -= take;
    return _left == 0;
}

ReplyReader::Progress ReplyReader::_take_head(std::string_view head) {
    const std::vector<std::string> lines = split(head, '\n');
    // "HTTP/1.1 204 No Content"
    const std::string_view status_line = trim(lines.front());
    if (status_line.substr(0, 7) != "HTTP/1." || status_line.size() < 12 || status_line[8] != ' ') {
        _broken = true;
        return Progress::kBroken;
    }
    const std::optional<std::size_t> status = number(status_line.substr(9, 3), 10);
    if (!status) {
        _broken = true;
        return Progress::kBroken;
    }
    if (*status >= 100 && *status < 200) {
        return Progress::kMore;  // an interim answer; the real one follows
    }
    _status = static_cast<long>(*status);
    _keeps_connection = status_line[7] == '1';  // HTTP/1.0 closes unless told otherwise
    std::optional<std::size_t> length;
    bool chunked = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (same_word(name, "Content-Length")) {
            length = number(value, 10);
            if (!length) {
                _broken = true;
                return Progress::kBroken;
            }
        } else if (same_word(name, "Transfer-Encoding")) {
            chunked = lists(value, "chunked");
        } else if (same_word(name, "Connection")) {
            if (lists(value, "close")) {
                _keeps_connection = false;
            } else if (lists(value, "keep-alive")) {
                _keeps_connection = true;
            }
        }
    }
    if (_status == 204 || _status == 304) {
        _stage = Stage::kDone;
    } else if (chunked) {
        _stage = Stage::kChunkSize;
    } else if (length) {
        _left = *length;
        _stage = Stage::kSizedBody;
    } else {
        _stage = Stage::kToTheEnd;
        _keeps_connection = false;
    }
    return Progress::kMore;
}

}  // namespace kestrova::detail
