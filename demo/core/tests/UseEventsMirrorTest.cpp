// The "Use Events" mirror: the dialog's thread reads the box itself, other threads the state it
// last copied.
#include "UseEventsMirror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// The box as the dialog's thread sees it: checked, unchecked, or without a window.
class FakeBox
{
public:
    std::optional<bool> Read() const
    {
        if (!m_hasWindow)
            return std::nullopt;
        return m_checked.load();
    }

    std::atomic<bool> m_checked{false};
    std::atomic<bool> m_hasWindow{true};
};

bool ReadOnAnotherThread(UseEventsMirror &mirror)
{
    bool checked = false;
    std::thread([&] { checked = mirror.IsChecked(); }).join();
    return checked;
}

enum class Step
{
    Check,
    Uncheck,
    LoseWindow,
    Refresh
};

struct MirrorCase
{
    const char *name;
    std::vector<Step> steps; // from a box that is checked and copied
    bool seenByDialogThread;
    bool seenByOtherThread;
};

class UseEventsMirrorTest : public ::testing::TestWithParam<MirrorCase>
{
};

TEST_P(UseEventsMirrorTest, EachThreadSeesWhatItMaySee)
{
    FakeBox box;
    UseEventsMirror mirror([&box] { return box.Read(); });
    box.m_checked = true;
    mirror.Refresh();
    for (const Step step : GetParam().steps) {
        switch (step) {
        case Step::Check:
            box.m_checked = true;
            break;
        case Step::Uncheck:
            box.m_checked = false;
            break;
        case Step::LoseWindow:
            box.m_hasWindow = false;
            break;
        case Step::Refresh:
            mirror.Refresh();
            break;
        }
    }

    // The other thread reads first: the dialog thread's read refreshes the copy.
    EXPECT_EQ(ReadOnAnotherThread(mirror), GetParam().seenByOtherThread);
    EXPECT_EQ(mirror.IsChecked(), GetParam().seenByDialogThread);
    EXPECT_EQ(ReadOnAnotherThread(mirror), GetParam().seenByDialogThread);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UseEventsMirrorTest,
    ::testing::Values(MirrorCase{"Unchanged", {}, true, true},
                      MirrorCase{"UncheckedNotYetCopied", {Step::Uncheck}, false, true},
                      MirrorCase{"UncheckedAndCopied", {Step::Uncheck, Step::Refresh}, false, false},
                      MirrorCase{"CheckedAgain", {Step::Uncheck, Step::Refresh, Step::Check}, true, false},
                      MirrorCase{"WindowGoneKeepsTheLastState",
                                 {Step::LoseWindow, Step::Uncheck, Step::Refresh},
                                 true,
                                 true}),
    [](const ::testing::TestParamInfo<MirrorCase> &info) { return std::string(info.param.name); });

// For ThreadSanitizer above all: the copy is made on one thread while others read it.
TEST(UseEventsMirrorRaceTest, OtherThreadsReadWhileTheDialogThreadCopies)
{
    FakeBox box;
    UseEventsMirror mirror([&box] { return box.Read(); });
    std::atomic<bool> stop{false};
    std::atomic<bool> sawChecked{false};
    std::thread reader([&] {
        while (!stop)
            sawChecked = mirror.IsChecked() || sawChecked;
    });
    for (int click = 0; click < 2000; ++click) {
        box.m_checked = click % 2 == 0;
        mirror.Refresh();
    }
    stop = true;
    reader.join();

    EXPECT_FALSE(ReadOnAnotherThread(mirror));
    box.m_checked = true;
    mirror.Refresh();
    EXPECT_TRUE(ReadOnAnotherThread(mirror));
}

} // namespace
