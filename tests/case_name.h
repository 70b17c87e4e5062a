// Test names for the cases of a parameterised test, for
// INSTANTIATE_TEST_SUITE_P.  A case's description (its `name`) becomes a
// name of letters, digits and '_', the only characters a test name may
// hold: each other character becomes '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

inline std::string AsTestName(const char* description)
{
    std::string name;
    for (const char* p = description; *p; ++p)
        name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
}

// The case's index, then its description: for tables in which two
// descriptions may differ only in their punctuation.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return std::to_string(info.index) + "_" + AsTestName(info.param.name);
    }
};

// The case's description alone: for tables whose descriptions differ in
// their words.
struct CaseNameWithoutIndex {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return AsTestName(info.param.name);
    }
};
