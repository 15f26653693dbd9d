/*
 * Checks containedVersionFromLiteral against a table of literals and the text each should show,
 * naming every case from its literal or, failing that, its index.
 */
#include "updater/ContainedVersion.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace
{
struct VersionCase
{
    const char* literal;
    const char* shown;
};

class ContainedVersionTest : public testing::TestWithParam<VersionCase>
{
};

TEST_P (ContainedVersionTest, ShowsTheTextBeforeTheLastHyphenWithBuildMarks)
{
    EXPECT_EQ (containedVersionFromLiteral (GetParam().literal), juce::String (GetParam().shown));
}

// "1.2-3-4-gabc" loses "-gabc" after its last hyphen, and the two hyphens left each become " b",
// giving "1.2 b3 b4"; "-gf429900" has its only hyphen first, so nothing comes before it.
INSTANTIATE_TEST_SUITE_P (Literals, ContainedVersionTest,
                          testing::Values (VersionCase { containedVersionLiteral, "1.1.00 b32" },
                                           VersionCase { "1.1.00", "1.1.00" }, VersionCase { "-gf429900", "" },
                                           VersionCase { "", "" }, VersionCase { "1.2-3-4-gabc", "1.2 b3 b4" }),
                          [] (const auto& testCase) { return caseName (testCase.param.literal, testCase.index); });
} // namespace
