// Which executable names are the client's: without letter case on Windows, as its file names are compared
// there; exactly elsewhere.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "os/platform.h"

namespace kestrova {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(ProcessNames, ClientNamesCompareWithoutLetterCaseOnlyOnWindows) {
    struct Case {
        std::string_view name;
        bool client_here;  // is_client_process_name on this platform
        bool ux_here;      // is_client_ux_name on this platform
    };
    const std::vector<Case> cases = {
        {"LeagueClientUx.exe", true, true},
        {"leagueclientux.exe", kWindows, kWindows},
        {"LEAGUECLIENTUX.EXE", kWindows, kWindows},
        {"LeagueClientUX.exe", true, kWindows},
        {"LeagueClientUxRender.exe", true, false},
        {"LeagueClient.exe", true, false},
        {"leagueclient.exe", kWindows, false},
        {"LeagueClient", true, false},
        {"LeagueClien", false, false},
        {"LeagueHelper.exe", false, false},
        {"LeagueClientUx.exe ", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_client_process_name(c.name), c.client_here);
        EXPECT_EQ(is_client_ux_name(c.name), c.ux_here);
    }
}

}  // namespace
}  // namespace kestrova
