// Checks for the standalone test programs (those that run where GoogleTest does not: under Wine,
// against a real window). A failed check prints what was expected and what came, with CR, LF and
// other unprintable bytes made visible, the line that checked and the case it belongs to; main
// returns CheckExitCode().
//
//     const CheckCase sendCommand("SendCommand returns the reply");
//     CHECK(reply.empty());
//     CHECK_TEXT("TolvexSim 1.0", reply);
//     CHECK_NUMBER(0, status);
//     return CheckSummary();
#pragma once

#include <cstdio>
#include <string>

// Failed checks so far in this program.
inline int &CheckFailures()
{
    static int failures = 0;
    return failures;
}

// Text with CR, LF, tabs, backslashes and bytes outside printable ASCII written as escapes.
inline std::string Visible(const std::string &text)
{
    std::string visible;
    for (const unsigned char byte : text) {
        switch (byte) {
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
            if (byte < 0x20 || byte >= 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                visible += hex;
            } else {
                visible += static_cast<char>(byte);
            }
        }
    }
    return visible;
}

// The cases the current checks belong to, outermost first, joined by " / "; empty outside any.
inline std::string &CurrentCheckCase()
{
    static std::string name;
    return name;
}

// Names the case that the checks made while it lives belong to (a test, a row of a table, a step),
// so that a failure in shared code or in a loop says which one failed. Cases nest: a case opened
// inside another is named after both.
class CheckCase
{
public:
    explicit CheckCase(const std::string &name) : m_outer(CurrentCheckCase())
    {
        CurrentCheckCase() = m_outer.empty() ? name : m_outer + " / " + name;
    }
    CheckCase(const CheckCase &) = delete;
    CheckCase &operator=(const CheckCase &) = delete;
    ~CheckCase() { CurrentCheckCase() = m_outer; }

private:
    std::string m_outer;
};

// Counts a failure and prints it with the current case and the line of the check.
inline void CheckFailed(int line, const std::string &message)
{
    ++CheckFailures();
    if (CurrentCheckCase().empty())
        std::printf("  line %d: %s\n", line, message.c_str());
    else
        std::printf("  [%s] line %d: %s\n", CurrentCheckCase().c_str(), line, message.c_str());
    std::fflush(stdout);
}

inline bool CheckTrue(bool condition, const char *expression, int line)
{
    if (!condition)
        CheckFailed(line, std::string("expected true: ") + expression);
    return condition;
}

inline bool CheckText(const std::string &expected, const std::string &actual, const char *what, int line)
{
    if (expected == actual)
        return true;
    std::size_t differsAt = 0;
    while (differsAt < expected.size() && differsAt < actual.size() &&
           expected[differsAt] == actual[differsAt])
        ++differsAt;
    CheckFailed(line, std::string(what) + " differs at byte " + std::to_string(differsAt) +
                          "\n    expected: \"" + Visible(expected) + "\"\n    actual:   \"" +
                          Visible(actual) + "\"");
    return false;
}

inline bool CheckNumber(long long expected, long long actual, const char *what, int line)
{
    if (expected == actual)
        return true;
    CheckFailed(line, std::string(what) + ": expected " + std::to_string(expected) + ", actual " +
                          std::to_string(actual));
    return false;
}

// What main returns: 0 when no check failed.
inline int CheckExitCode()
{
    return CheckFailures() == 0 ? 0 : 1;
}

// Prints "all checks passed" (which CTest looks for) or how many failed, and gives main's exit
// code.
inline int CheckSummary()
{
    if (CheckFailures() == 0)
        std::printf("all checks passed\n");
    else
        std::printf("%d check(s) failed\n", CheckFailures());
    return CheckExitCode();
}

#define CHECK(condition) CheckTrue((condition), #condition, __LINE__)
#define CHECK_TEXT(expected, actual) CheckText((expected), (actual), #actual, __LINE__)
#define CHECK_NUMBER(expected, actual) CheckNumber((expected), (actual), #actual, __LINE__)
