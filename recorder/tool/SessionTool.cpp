// TolvexSession: shows, summarises, compares and checks session files. Exit status 0 when fine,
// 1 when check found something secret or diff found a difference, 2 when a file cannot be read or
// the command line is wrong.
#include "Json.h"
#include "Timeline.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tolvexrec;

const char kUsage[] =
    "usage: TolvexSession [options] show|summary|check <session file>\n"
    "       TolvexSession [options] diff <session file> <session file or replay journal>\n"
    "\n"
    "  show      every call and notification in the order they began; calls made inside a\n"
    "            notification, the library's own threads and calls that never returned are marked\n"
    "  summary   counts by function, non-zero statuses, slow calls, unplugs, gaps in time and\n"
    "            whether the session is complete\n"
    "  check     whether the file is fit to send: no card number, clear track, discretionary data,\n"
    "            key or name in it, and complete (exit status 1 when not)\n"
    "  diff      the calls and notifications of two runs compared in the order they began (exit\n"
    "            status 1 when they differ); the second may be the simulator's journal file\n"
    "\n"
    "options:\n"
    "  --json              JSON output\n"
    "  --thread N          show and summary: the events of thread N only\n"
    "  --function NAME     show and summary: the calls of that reader function only\n"
    "  --from SECONDS      show and summary: events that began at or after this time\n"
    "  --to SECONDS        show and summary: events that began at or before this time\n"
    "  --help              this text\n"
    "\n"
    "A file named - is read from standard input.\n";

// The function a --function example names: the one that fills the card record.
constexpr std::string_view kSwipeFunction =
    ReaderFunctionName(FunctionCarrying(CallCarries::CardRecord).value());

int Usage(const std::string &why)
{
    std::fprintf(stderr, "TolvexSession: %s\n%s", why.c_str(), kUsage);
    return 2;
}

std::optional<int64_t> Micros(const std::string &seconds)
{
    char *end = nullptr;
    const double value = std::strtod(seconds.c_str(), &end);
    if (seconds.empty() || *end != '\0' || !(value >= 0) || value > 9e12)
        return std::nullopt;
    return static_cast<int64_t>(value * 1e6 + 0.5);
}

std::string JsonText(std::string_view text)
{
    std::string out;
    AppendJsonText(out, text);
    return out;
}

// A reason that names its line is said with the file's name; the others name the file already.
int Unreadable(const std::string &path, const std::string &error)
{
    if (error.rfind("line ", 0) == 0)
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    else
        std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
}

int Check(const std::string &path, bool json)
{
    std::string error;
    const std::unique_ptr<SessionReader> reader = SessionReader::Open(path, error);
    if (!reader)
        return Unreadable(path, error);
    SessionChecker checker(reader->Header());
    size_t events = 0;
    while (const std::optional<SessionEvent> event = reader->Next()) {
        checker.Add(*event);
        ++events;
    }
    if (!reader->Error().empty())
        return Unreadable(path, reader->Error());
    const std::vector<SessionFinding> findings = checker.Finish(reader->Complete());
    bool secret = false;
    std::string listed;
    for (const SessionFinding &finding : findings) {
        secret |= finding.secret;
        if (json)
            listed += std::string(listed.empty() ? "" : ",") +
                      "{\"secret\":" + (finding.secret ? "true" : "false") +
                      ",\"text\":" + JsonText(finding.text) + "}";
        else
            std::printf("%s: %s\n", finding.secret ? "NOT FIT TO SEND" : "note", finding.text.c_str());
    }
    if (json)
        std::printf("{\"file\":%s,\"events\":%zu,\"complete\":%s,\"fit\":%s,\"findings\":[%s]}\n",
                    JsonText(path).c_str(), events, reader->Complete() ? "true" : "false",
                    secret ? "false" : "true", listed.c_str());
    else
        std::printf("%s: %zu events, %s\n", path.c_str(), events,
                    secret ? "holds secrets or is incomplete, do not send it as it is"
                           : "no card number or command text in it");
    return secret ? 1 : 0;
}

int Summary(const std::string &path, const EventFilter &filter, bool json)
{
    std::string error;
    const std::unique_ptr<SessionReader> reader = SessionReader::Open(path, error);
    if (!reader)
        return Unreadable(path, error);
    SessionSummary summary(filter);
    while (const std::optional<SessionEvent> event = reader->Next())
        summary.Add(*event);
    if (!reader->Error().empty())
        return Unreadable(path, reader->Error());
    std::fputs((json ? summary.Json(reader->Complete()) : summary.Text(reader->Complete())).c_str(), stdout);
    return 0;
}

int Show(const std::string &path, const EventFilter &filter, bool json)
{
    std::string error;
    const std::unique_ptr<SessionReader> reader = SessionReader::Open(path, error);
    if (!reader)
        return Unreadable(path, error);
    TimelineWriter writer(reader->Header(), filter, json,
                          [](const std::string &text) { std::fputs(text.c_str(), stdout); });
    while (const std::optional<SessionEvent> event = reader->Next())
        writer.Add(*event);
    if (!reader->Error().empty()) {
        std::fflush(stdout);
        return Unreadable(path, reader->Error());
    }
    writer.Finish(reader->Complete());
    return 0;
}

// The simulator's journal file: one entry a line, "Tolvex<function>(<arguments>) @<thread>".
std::optional<std::vector<std::string>> Journal(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> entries;
    std::string line;
    if (!file || !std::getline(file, line) || line.rfind("Tolvex", 0) != 0 ||
        line.find(" @") == std::string::npos)
        return std::nullopt;
    do
        entries.push_back(line);
    while (std::getline(file, line));
    return entries;
}

int Diff(const std::string &first, const std::string &second, bool json)
{
    const SessionParse a = ReadSessionFile(first);
    if (!a.session)
        return Unreadable(first, a.error);
    std::vector<std::string> differences;
    if (const std::optional<std::vector<std::string>> journal = Journal(second)) {
        differences = DiffWithJournal(*a.session, *journal);
    } else {
        const SessionParse b = ReadSessionFile(second);
        if (!b.session)
            return Unreadable(second, b.error);
        differences = DiffSessions(*a.session, *b.session);
    }
    if (json) {
        std::string listed;
        for (const std::string &difference : differences)
            listed += (listed.empty() ? "" : ",") + JsonText(difference);
        std::printf("{\"same\":%s,\"differences\":[%s]}\n", differences.empty() ? "true" : "false",
                    listed.c_str());
    } else {
        for (const std::string &difference : differences)
            std::printf("%s\n", difference.c_str());
        if (differences.empty())
            std::printf("the same calls and notifications, in the same order\n");
    }
    return differences.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool json = false;
    EventFilter filter;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word == "--json") {
            json = true;
        } else if (word == "--thread") {
            const std::optional<std::string> number = value();
            char *end = nullptr;
            const long long thread = number ? std::strtoll(number->c_str(), &end, 10) : 0;
            if (!number || number->empty() || *end != '\0' || thread < 1)
                return Usage("--thread takes a thread number (1, 2, ...)");
            filter.thread = thread;
        } else if (word == "--function") {
            const std::optional<std::string> name = value();
            filter.function = name ? ReaderFunctionNamed(*name) : std::nullopt;
            if (!filter.function)
                return Usage("--function takes a reader function's name, e.g. " +
                             std::string(kSwipeFunction));
        } else if (word == "--from" || word == "--to") {
            const std::optional<std::string> seconds = value();
            const std::optional<int64_t> micros = seconds ? Micros(*seconds) : std::nullopt;
            if (!micros)
                return Usage(word + " takes seconds from the session's start, e.g. 2.5");
            (word == "--from" ? filter.fromMicros : filter.toMicros) = micros;
        } else if (word.size() > 1 && word[0] == '-' && word != "-") {
            return Usage("unknown option " + word);
        } else {
            words.push_back(word);
        }
    }
    const std::string verb = words.empty() ? "" : words[0];
    const bool filtered = filter.thread || filter.function || filter.fromMicros || filter.toMicros;
    if (verb == "diff") {
        if (words.size() != 3)
            return Usage("diff takes two files");
        return Diff(words[1], words[2], json);
    }
    if ((verb != "show" && verb != "summary" && verb != "check") || words.size() != 2)
        return Usage(verb.empty() ? "no command given" : "show, summary and check take one file");
    if (filtered && verb == "check")
        return Usage(
            "check looks at the whole file: --thread, --function, --from and --to are for show and summary");
    if (verb == "check")
        return Check(words[1], json);
    if (verb == "summary")
        return Summary(words[1], filter, json);
    return Show(words[1], filter, json);
}
