// The name of a case of a parameterised test, for INSTANTIATE_TEST_SUITE_P:
// its index, then its description with each character that is neither a
// letter nor a digit as '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string name = std::to_string(info.index) + "_";
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(uint8_t(*p)) ? *p : '_';
        return name;
    }
};
