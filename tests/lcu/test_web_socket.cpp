// The libcurl linked in speaks WebSockets, and how the pieces in which frames arrive become whole messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "lcu/curl_handle.h"
#include "lcu/web_socket.h"

namespace kestrova::detail {
namespace {

// Both builds link a libcurl of 8.11 or later: the Linux one from Debian's backports, the Windows one
// built by scripts/windows-sdk.
TEST(LibCurl, SpeaksWebSocketsOverTls) {
    // This asks the library at run time, so the test judges the libcurl that is really linked and
    // not the headers it was compiled with.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::vector<std::string> protocols;
    for (const char* const* protocol = info->protocols; *protocol != nullptr; ++protocol) {
        protocols.emplace_back(*protocol);
    }
    EXPECT_THAT(protocols, ::testing::IsSupersetOf({"ws", "wss"})) << info->version;
    // The number holds one byte each for major, minor and patch: 0x080b00 is 8.11.0.
    EXPECT_GE(info->version_num, 0x080b00u) << info->version;
}

constexpr long kTls12Only = CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2;

// Where a libcurl before 8.16 meets Schannel, connections stay at TLS 1.2; elsewhere the default holds.
TEST(LibCurl, TlsVersionsFollowTheLibraryAndItsTlsLibrary) {
    struct Case {
        unsigned version;
        const char* tls_library;
        long expected;
    };
    const Case cases[] = {
        {0x080e01, "Schannel", kTls12Only},  // 8.14.1, as the Windows build has it
        {0x080fff, "Schannel", kTls12Only},
        {0x081000, "Schannel", CURL_SSLVERSION_DEFAULT},
        {0x081101, "Schannel", CURL_SSLVERSION_DEFAULT},
        {0x080e01, "OpenSSL/3.0.20", CURL_SSLVERSION_DEFAULT},  // the Linux build's
        {0x080e01, "", CURL_SSLVERSION_DEFAULT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tls_versions(c.version, c.tls_library), c.expected)
            << std::hex << c.version << " " << c.tls_library;
    }
}

// The libcurl linked in, as the program's handles get it: under Schannel before 8.16, never TLS 1.3.
TEST(LibCurl, TheLinkedLibCurlUnderSchannelBefore816StaysAtTls12) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string tls_library = info->ssl_version != nullptr ? info->ssl_version : "";
    const bool schannel = tls_library.find("Schannel") != std::string::npos;
    const long versions = tls_versions(info->version_num, tls_library);
    std::cout << "libcurl " << info->version << " over " << tls_library << ": "
              << (versions == kTls12Only ? "TLS 1.2 only" : "the default TLS versions") << "\n";
    if (schannel && info->version_num < 0x081000) {
        EXPECT_EQ(versions, kTls12Only) << "TLS 1.3 under Schannel with libcurl " << info->version;
    }
}

// One part of a message as it arrives; `ends` marks the last part.
struct Piece {
    bool text;
    std::string data;
    bool ends;
};

// One joiner takes the whole list, because what it has gathered or is dropping must carry over
// from piece to piece. It hands out a message only at the piece that completes one.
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
    // The limit itself still passes. One more byte, the "y", drops the message, and the joiner
    // must go on discarding up to the piece that ends it, "z", before "[2]" can count as a new
    // message.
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
