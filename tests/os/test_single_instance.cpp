// One copy per user session: a second claim is refused while the first is held and granted once it is
// released; without a runtime folder to lock in (outside Windows), every copy runs.
#include <gtest/gtest.h>

#include <string>

#include "os/single_instance.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kestrova {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A name of this test process's own, so that test programs running side by side never meet.
std::string unique_name() {
#ifdef _WIN32
    return "Kestrova.Test." + std::to_string(GetCurrentProcessId());
#else
    return "Kestrova.Test." + std::to_string(getpid());
#endif
}

TEST(SingleInstance, SecondClaimIsRefusedUntilTheFirstIsReleased) {
    TempDir runtime;
    const ScopedEnv runtime_folder("XDG_RUNTIME_DIR", runtime.path());
    const std::string name = unique_name();

    auto first = SingleInstance::claim(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SingleInstance::claim(name), nullptr);
    EXPECT_NE(SingleInstance::claim(name + ".Other"), nullptr) << "another name is another claim";

    first.reset();
    EXPECT_NE(SingleInstance::claim(name), nullptr) << "the claim was not released with its holder";
}

#ifndef _WIN32
TEST(SingleInstance, WithoutARuntimeFolderEveryCopyRuns) {
    const ScopedEnv no_runtime_folder("XDG_RUNTIME_DIR", nullptr);
    const std::string name = unique_name();
    const auto first = SingleInstance::claim(name);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(SingleInstance::claim(name), nullptr);
}
#endif

}  // namespace
}  // namespace kestrova
