// A small test harness: each behaviour is one test function, run in the order listed; a failed
// check prints what was expected and what came, with CR and LF made visible, and the line.
#pragma once

#include <string>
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

void CheckTrue(bool condition, const char *expression, int line);
void CheckText(const std::string &expected, const std::string &actual, const char *what, int line);
void CheckNumber(long long expected, long long actual, const char *what, int line);
// A fact the rest of the test stands on; when it fails, the test stops there.
void Require(bool condition, const char *expression, int line);

#define CHECK(condition) CheckTrue((condition), #condition, __LINE__)
#define CHECK_TEXT(expected, actual) CheckText((expected), (actual), #actual, __LINE__)
#define CHECK_NUMBER(expected, actual) CheckNumber((expected), (actual), #actual, __LINE__)
#define REQUIRE(condition) Require((condition), #condition, __LINE__)

// Text with CR, LF, tabs and bytes outside printable ASCII written as escapes.
std::string Visible(const std::string &text);

// Runs the tests in order; returns the number that failed or were skipped. A test stopped by
// REQUIRE ends the run.
int RunTests(const std::vector<TestCase> &tests);
