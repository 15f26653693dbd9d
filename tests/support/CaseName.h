#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Names a table's case after its description, so that test lists and CTest
// show "Replies/VersionReplyTest.GivesTheDeviceVersionText/worked_example_1"
// rather than a dump of the case's bytes.
inline std::string caseName (std::string description, std::size_t index)
{
    for (auto& c : description)
        if (std::isalnum (static_cast<unsigned char> (c)) == 0)
            c = '_';
    return description.empty() ? "case_" + std::to_string (index) : description;
}

// For INSTANTIATE_TEST_SUITE_P: each case is named by its `what` field.
struct NamedByWhat
{
    template <typename Case>
    std::string operator() (const testing::TestParamInfo<Case>& info) const
    {
        return caseName (info.param.what, info.index);
    }
};
