// check over the simulated reader's own swipes: 10,000 at its default, encrypting level, as the
// proxy writes them (names masked), hold nothing to report, however many digit runs their
// ciphertext holds; the same swipes at the clear level, were they written as sent, are reported,
// every one.
#include "SimulatedSwipes.h"
#include "Timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvexrec {
namespace {

std::vector<SessionFinding> Checked(const std::string &security, int swipes, bool asWritten)
{
    tolvextest::SimulatedSwipes reader(TOLVEX_SIMULATOR_PATH, security);
    SessionChecker checker(SessionHeader{});
    for (int swipe = 0; swipe < swipes; ++swipe)
        for (const SessionEvent &event : reader.Swipe(swipe % 5 + 1))
            checker.Add(asWritten ? tolvextest::SimulatedSwipes::AsWritten(event) : event);
    return checker.Finish(true);
}

TEST(SessionToolCheck, TenThousandEncryptedSwipesAreClean)
{
    for (const SessionFinding &finding : Checked("encrypting", 10000, true))
        EXPECT_FALSE(finding.secret) << finding.text;
}

TEST(SessionToolCheck, EveryClearSwipeIsReported)
{
    const std::vector<SessionFinding> findings = Checked("clear", 5, false);
    std::string texts;
    for (const SessionFinding &finding : findings)
        texts += finding.text + "\n";
    // Each swipe's record and its delimited text (calls 4 and 5 of the first swipe).
    EXPECT_NE(std::string::npos, texts.find("call 4 (TolvexGetCardData) holds a card number in the clear\n"))
        << texts;
    EXPECT_NE(std::string::npos, texts.find("call 4 (TolvexGetCardData) holds a clear track\n")) << texts;
    EXPECT_NE(std::string::npos,
              texts.find("call 5 (TolvexGetCardDataStr) holds a card number in the clear\n"))
        << texts;
    EXPECT_NE(std::string::npos, texts.find("call 5 (TolvexGetCardDataStr) holds a clear track\n")) << texts;
    size_t cardNumbers = 0;
    for (const SessionFinding &finding : findings)
        cardNumbers += finding.secret && finding.text.find("a card number in the clear") != std::string::npos;
    EXPECT_EQ(10u, cardNumbers) << texts;
}

} // namespace
} // namespace tolvexrec
