// End-to-end tests of TolvexDemo.exe: each group starts the real program against the simulated
// reader, drives it through window messages and the simulator's control pipe, and reads back
// the output pane. Usage: TolvexDemoE2E <group>; the groups are listed in E2eGroups.inc.

#include "E2eSupport.h"

#include <cstdio>
#include <string>

#define E2E_GROUP(name, notifyMode, tests) std::vector<TestCase> tests();
#include "E2eGroups.inc"
#undef E2E_GROUP

namespace {
struct Group
{
    const char *name;
    // How the simulator notifies in the one run the group's tests share; null when each test
    // starts runs of its own, or needs none.
    const char *notifyMode;
    std::vector<TestCase> (*tests)();
};

const Group groups[] = {
#define E2E_GROUP(name, notifyMode, tests) {#name, notifyMode, &tests},
#include "E2eGroups.inc"
#undef E2E_GROUP
};

int RunGroup(const Group &group)
{
    int failed = 0;
    try {
        if (group.notifyMode != nullptr)
            demo = std::make_unique<DemoProcess>(group.notifyMode);
        failed = RunTests(group.tests());
    } catch (const TestAborted &) {
        std::printf("the demo did not start\n");
        failed = 1;
    }
    demo.reset();
    return failed;
}

std::string GroupNames()
{
    std::string names;
    for (const Group &group : groups)
        names += std::string(names.empty() ? "" : "|") + group.name;
    return names;
}
} // namespace

int main(int argc, char **argv)
{
    const std::string name = argc > 1 ? argv[1] : "";
    for (const Group &group : groups) {
        if (name == group.name)
            return RunGroup(group) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: TolvexDemoE2E %s\n", GroupNames().c_str());
    return 2;
}
