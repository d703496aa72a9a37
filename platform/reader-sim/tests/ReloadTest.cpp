// The library loaded, used and unloaded again and again, as a JVM does with fresh class loaders:
// each unload must take its simulator with it (its thread, its journal file), or every reload
// leaks a whole one.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

using Control = int32_t (*)(const char *, char *, int32_t);
using GetPid = int32_t (*)(int32_t *);

TEST(Reload, EachUnloadTakesItsSimulatorAndThreadWithIt)
{
    const std::filesystem::path journal =
        std::filesystem::temp_directory_path() / ("tolvex-reload-" + std::to_string(getpid()));
    // Read by each fresh simulator as it starts: every one opens this file.
    setenv("TOLVEX_SIM_JOURNAL_FILE", journal.c_str(), 1);
    size_t descriptorsAfterFirst = 0;
    for (int round = 0; round < 10; ++round) {
        void *library = dlopen(TOLVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto control = reinterpret_cast<Control>(dlsym(library, "TolvexSimControl"));
        ASSERT_NE(control, nullptr);
        const auto getPid = reinterpret_cast<GetPid>(dlsym(library, "TolvexGetPID"));
        ASSERT_NE(getPid, nullptr);
        // A fresh simulator each time: the previous one's product id is gone with it.
        int32_t productId = 0;
        ASSERT_EQ(getPid(&productId), 0);
        EXPECT_EQ(productId, 0x2A11) << "round " << round;
        char reply[64] = {};
        ASSERT_EQ(control("pid 5", reply, sizeof reply), 0);
        ASSERT_EQ(control("storm 0 100000", reply, sizeof reply), 0);
        ASSERT_EQ(dlclose(library), 0);
        if (round == 0)
            descriptorsAfterFirst = OpenDescriptors();
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsAfterFirst);
    std::filesystem::remove(journal);
    unsetenv("TOLVEX_SIM_JOURNAL_FILE");
}

} // namespace
