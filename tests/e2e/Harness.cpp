/*
 * Runs test functions and turns their checks into a count and printed messages. Each check reports
 * to one shared failure counter and returns, so a test goes on after a failed check; only Require
 * throws. RunTests compares the counter before and after each test to decide whether it passed.
 * The counter has no locking, so checks belong on the thread that runs the tests.
 */
#include "Harness.h"

#include <cstdio>

namespace
{
int failedChecks = 0;

void Fail(int line, const std::string &message)
{
    ++failedChecks;
    std::printf("  line %d: %s\n", line, message.c_str());
    // Flushed at once, so the message is out even if the next step hangs.
    std::fflush(stdout);
}
} // namespace

std::string Visible(const std::string &text)
{
    std::string visible;
    // Unsigned, so that bytes from 0x80 up compare and print as 128 to 255, not as negative
    // numbers.
    for (unsigned char byte : text)
    {
        switch (byte)
        {
        case '\r':
            visible += "\\r";
            break;
        case '\n':
            visible += "\\n";
            break;
        case '\t':
            visible += "\\t";
            break;
        case '\\':
            visible += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F)
            {
                // Room for a backslash, an x, two digits and the terminating null.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                visible += hex;
            }
            else
            {
                visible += static_cast<char>(byte);
            }
        }
    }
    return visible;
}

void CheckTrue(bool condition, const char *expression, int line)
{
    if (!condition)
        Fail(line, std::string("expected true: ") + expression);
}

void CheckText(const std::string &expected, const std::string &actual, const char *what, int line)
{
    if (expected == actual)
        return;
    // Finds the first differing byte: 2 for "abc" and "abd". When one text begins with the other,
    // it is the length of the shorter.
    std::size_t differsAt = 0;
    while (differsAt < expected.size() && differsAt < actual.size() &&
           expected[differsAt] == actual[differsAt])
        ++differsAt;
    Fail(line, std::string(what) + " differs at byte " + std::to_string(differsAt) + "\n    expected: \"" +
                   Visible(expected) + "\"\n    actual:   \"" + Visible(actual) + "\"");
}

void CheckNumber(long long expected, long long actual, const char *what, int line)
{
    if (expected != actual)
        Fail(line, std::string(what) + ": expected " + std::to_string(expected) + ", actual " +
                       std::to_string(actual));
}

void Require(bool condition, const char *expression, int line)
{
    if (condition)
        return;
    // Recorded before the throw, so that RunTests sees the counter move and marks the test as
    // failed.
    Fail(line, std::string("cannot go on without: ") + expression);
    throw TestAborted{};
}

// With five tests of which the second is stopped by Require and the first passes, `run` ends at 2,
// three are skipped and the result is 4. Only TestAborted is caught here; another exception leaves
// the function.
int RunTests(const std::vector<TestCase> &tests)
{
    int failedTests = 0;
    std::size_t run = 0;
    bool aborted = false;
    while (run < tests.size() && !aborted)
    {
        const TestCase &test = tests[run++];
        std::printf("[ RUN    ] %s\n", test.name);
        std::fflush(stdout);
        const int failedBefore = failedChecks;
        try
        {
            test.run();
        }
        catch (const TestAborted &)
        {
            aborted = true;
        }
        const bool passed = failedChecks == failedBefore;
        failedTests += passed ? 0 : 1;
        std::printf("[ %s ] %s\n", passed ? "    OK" : "FAILED", test.name);
    }
    // After a stopped test the program under test may be hung; later tests would only wait on it.
    const std::size_t skipped = tests.size() - run;
    std::printf("%zu tests, %d failed, %zu skipped\n", tests.size(), failedTests, skipped);
    std::fflush(stdout);
    return failedTests + static_cast<int>(skipped);
}
