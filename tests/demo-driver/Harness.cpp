/*
 * Runs tests one after another and judges each by whether the shared failure count grew. Require
 * records a failure and throws TestAborted, which unwinds the test's objects before RunTests
 * catches it and ends the run.
 */
#include "Harness.h"

#include <cstdio>
#include <string>

void Require(bool condition, const char *expression, int line)
{
    if (condition)
        return;
    CheckFailed(line, std::string("cannot go on without: ") + expression);
    throw TestAborted{};
}

int RunTests(const std::vector<TestCase> &tests)
{
    int failedTests = 0;
    std::size_t run = 0;
    bool aborted = false;
    while (run < tests.size() && !aborted) {
        const TestCase &test = tests[run++];
        std::printf("[ RUN    ] %s\n", test.name);
        std::fflush(stdout);
        const int failedBefore = CheckFailures();
        try {
            test.run();
        } catch (const TestAborted &) {
            aborted = true;
        }
        const bool passed = CheckFailures() == failedBefore;
        failedTests += passed ? 0 : 1;
        std::printf("[ %s ] %s\n", passed ? "    OK" : "FAILED", test.name);
    }
    // After a stopped test the program under test may be hung; later tests would only wait on it.
    const std::size_t skipped = tests.size() - run;
    std::printf("%zu tests, %d failed, %zu skipped\n", tests.size(), failedTests, skipped);
    std::fflush(stdout);
    // With five tests and the second aborted, one failed and three skipped give 4.
    return failedTests + static_cast<int>(skipped);
}
