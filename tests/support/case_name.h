#pragma once

#include <string>

namespace kestrova::testing {

// Names each case of a parameterised test after its parameter's `name` (INSTANTIATE_TEST_SUITE_P's
// last argument).
struct CaseName {
    template <typename TestInfo>
    std::string operator()(const TestInfo& test) const {
        return std::string(test.param.name);
    }
};

}  // namespace kestrova::testing
