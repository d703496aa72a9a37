// The fault table: every reader function by its exported name, and what a fault keeps.
#include "FaultTable.h"

#include "TolvexSim.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using tolvexsim::FaultTable;
using tolvexsim::ReaderFunction;

TEST(ReaderFunctions, EachNameLeadsBackToItsFunctionAndOnlyExactNamesDo)
{
    std::set<std::string> names;
    for (int i = 0; i <= static_cast<int>(ReaderFunction::DeviceStateChangedNotify); ++i) {
        const auto function = static_cast<ReaderFunction>(i);
        const std::string name(tolvexsim::ReaderFunctionName(function));
        EXPECT_EQ(name.rfind("Tolvex", 0), 0u) << name;
        EXPECT_EQ(tolvexsim::ReaderFunctionNamed(name), function) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(tolvexsim::ReaderFunctionName(ReaderFunction::GetPID), "TolvexGetPID");
    for (const char *unknown : {"tolvexgetpid", "GetPID", "TolvexGetPID ", "TolvexSimReset", ""})
        EXPECT_EQ(tolvexsim::ReaderFunctionNamed(unknown), std::nullopt) << unknown;
}

TEST(FaultTable, KeepsOneFaultPerFunctionUntilCleared)
{
    FaultTable table;
    EXPECT_TRUE(table.Set(ReaderFunction::GetPID, TOLVEX_SIM_FAULT_FAIL, 7));
    // The status 9 is given on purpose with a fault that does not fail the call; it is dropped and
    // reads back as 0.
    EXPECT_TRUE(table.Set(ReaderFunction::GetCardData, TOLVEX_SIM_FAULT_WRITE_NOTHING, 9));
    EXPECT_TRUE(table.For(ReaderFunction::GetPID).Fails());
    EXPECT_EQ(table.For(ReaderFunction::GetPID).status, 7);
    EXPECT_FALSE(table.For(ReaderFunction::GetCardData).Fails());
    EXPECT_FALSE(table.For(ReaderFunction::GetCardData).Writes());
    EXPECT_EQ(table.For(ReaderFunction::GetCardData).status, 0) << "only a failure keeps a status";
    // A function without an entry behaves normally, so its output is written.
    EXPECT_TRUE(table.For(ReaderFunction::OpenDevice).Writes());

    // Kinds 3 and -1 lie just outside the accepted range. Set returns false for them and the
    // earlier failure stays in place.
    EXPECT_FALSE(table.Set(ReaderFunction::GetPID, 3, 1));
    EXPECT_FALSE(table.Set(ReaderFunction::GetPID, -1, 1));
    EXPECT_TRUE(table.For(ReaderFunction::GetPID).Fails()) << "a refused fault changes nothing";

    table.Clear();
    EXPECT_FALSE(table.For(ReaderFunction::GetPID).Fails());
    EXPECT_TRUE(table.For(ReaderFunction::GetCardData).Writes());
}

} // namespace
