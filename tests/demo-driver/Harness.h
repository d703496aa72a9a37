// A small test harness for the programs that drive the real demo: each behaviour is one test
// function, run in the order listed, with the checks of Check.h; REQUIRE stops a test whose
// remaining steps stand on what failed.
#pragma once

#include "Check.h"

#include <vector>

struct TestCase
{
    const char *name;
    void (*run)();
};

// A test function as a case named after it.
#define TEST(function)                                                                                       \
    TestCase                                                                                                 \
    {                                                                                                        \
#function, &function                                                                                 \
    }

// Thrown by REQUIRE: the rest of the current test cannot go on.
struct TestAborted
{
};

// A fact the rest of the test stands on; when it fails, the test stops there.
void Require(bool condition, const char *expression, int line);

#define REQUIRE(condition) Require((condition), #condition, __LINE__)

// Runs the tests in order; returns the number that failed or were skipped. A test stopped by
// REQUIRE ends the run.
int RunTests(const std::vector<TestCase> &tests);
