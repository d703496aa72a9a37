// The reader's masking against the shared table of cases (tests/masking-cases.txt), which the
// Java SDK's tests read too, so that both sides mask by one rule.
#include "Iso7813.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct MaskingCase
{
    std::string kind;
    std::string clear;
    std::string masked;
};

std::vector<MaskingCase> ReadCases()
{
    std::ifstream file(TOLVEX_MASKING_CASES);
    std::vector<MaskingCase> cases;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t first = line.find('|');
        const size_t second = line.find('|', first + 1);
        cases.push_back(
            {line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return cases;
}

TEST(MaskingCases, EveryCaseOfTheSharedTableIsMaskedAsItSays)
{
    const std::vector<MaskingCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 12u) << "cannot read " << TOLVEX_MASKING_CASES;
    for (const MaskingCase &c : cases) {
        if (c.kind == "pan")
            EXPECT_EQ(tolvex::MaskPan(c.clear), c.masked) << "PAN of " << c.clear.size() << " digits";
        else if (c.kind == "track1")
            EXPECT_EQ(tolvex::MaskTrack(tolvex::Track::One, c.clear), c.masked) << c.masked;
        else if (c.kind == "track2")
            EXPECT_EQ(tolvex::MaskTrack(tolvex::Track::Two, c.clear), c.masked) << c.masked;
        else
            ADD_FAILURE() << "unknown kind of case: " << c.kind;
    }
}

} // namespace
