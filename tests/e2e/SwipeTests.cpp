// End-to-end tests, group "swipes": the demo as it runs by default, the simulated reader's
// autopilot swiping its deck, with a run of the demo of its own.

#include "E2eSupport.h"

#include <cctype>

namespace {
constexpr std::size_t SWIPES = 6; // the whole deck, and the first card again

const std::string BLOCK_START = "TolvexGetCardData:\r\n";

bool AllSwipesShown(const std::string &pane)
{
    return Occurrences(pane, BLOCK_START) >= SWIPES;
}

// The text after `label` up to the end of its line, in a block; empty when the block has none.
std::string Row(const std::string &block, const std::string &label)
{
    const std::size_t at = block.find("\r\n" + label);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + 2 + label.size();
    return block.substr(start, block.find("\r\n", start) - start);
}

std::size_t LongestDigitRun(const std::string &text)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

void test_default_run_masks_all_but_six_and_four_digits_and_steps_the_ksn()
{
    demo = std::make_unique<DemoProcess>("thread", SimSettings{"autopilot 300"});
    const std::string pane = demo->WaitForPaneWhere(&AllSwipesShown);
    REQUIRE(AllSwipesShown(pane));
    SIM("autopilot off");

    std::size_t at = pane.find(BLOCK_START);
    for (std::size_t swipe = 1; swipe <= SWIPES; ++swipe) {
        const std::size_t next = pane.find(BLOCK_START, at + BLOCK_START.size());
        const std::string block = "\r\n" + pane.substr(at, next - at);
        at = next;

        CHECK_TEXT("FFFF9876543210E0000" + std::to_string(swipe), Row(block, "DUKPTKSN:"));
        // The reader encrypts by default: the PAN row is the masked PAN, the tracks are hex.
        const std::string pan = Row(block, "PAN:");
        REQUIRE(pan.size() >= 12);
        CHECK(Row(block, "Masked Track2:").find(";" + pan + "=") == 0);
        for (const char *label :
             {"PAN:", "CardDataMasked:", "Masked Track1:", "Masked Track2:", "Masked Track3:"})
            CHECK(LongestDigitRun(Row(block, label)) <= 6);
        for (const char *label : {"Track1:", "Track2:"})
            CHECK(Row(block, label).find_first_not_of("0123456789ABCDEF") == std::string::npos);
    }
    for (const char *clearPan :
         {"4111111111111111", "5555555555554444", "378282246310005", "4012888888881881", "6011111111111117"})
        CHECK(pane.find(clearPan) == std::string::npos);
}
} // namespace

std::vector<TestCase> SwipeTests()
{
    return {
        TEST(test_default_run_masks_all_but_six_and_four_digits_and_steps_the_ksn),
    };
}
