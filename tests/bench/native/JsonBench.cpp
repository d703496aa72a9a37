// The session file's lines parsed by the session's strict reader (JsonLineParser: RapidJSON's
// event reader in place, with the format's checks) against the bare parse of RapidJSON and of
// nlohmann-json on the same lines, each into its tree of values; RapidJSON also in place and as
// events without a tree. One iteration parses one line, so a time is a time per line. The bare
// figures leave out what the session file adds on top of any parser (whole numbers only, no
// arrays, the nesting limit, bytes for texts, duplicate names, printable ASCII).
#include "Json.h"
#include "SimulatedSwipes.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <string>
#include <vector>

namespace {

using namespace tolvexrec;

// The sealed lines of a recording of 200 swipes of the simulated reader's five deck cards at its
// encrypting level: commands, notifications, states, records and texts, header and end included.
const std::vector<std::string> &SessionLines()
{
    static const std::vector<std::string> lines = [] {
        tolvextest::SimulatedSwipes reader(TOLVEX_SIMULATOR_PATH, "encrypting");
        LineSealer sealer;
        SessionHeader header;
        header.started = "2027-01-01T22:30:05Z";
        header.host = "bench";
        std::vector<std::string> sealed{sealer.Seal(FormatHeader(header))};
        EndEvent end;
        for (int swipe = 0; swipe < 200; ++swipe)
            for (const SessionEvent &event : reader.Swipe(swipe % 5 + 1)) {
                sealed.push_back(sealer.Seal(FormatEvent(event)));
                ++(std::holds_alternative<CallEvent>(event) ? end.calls : end.notifications);
            }
        end.atMicros = reader.Micros();
        sealed.push_back(sealer.Seal(FormatEvent(end)));
        return sealed;
    }();
    return lines;
}

// Runs `parse` on one line per iteration, the lines in turn, and labels the run with the lines.
// A parser that refuses a line would be timed on its error path, so each must take them all.
template <typename Parse> void EachLine(benchmark::State &state, Parse parse)
{
    const std::vector<std::string> &lines = SessionLines();
    size_t bytes = 0;
    for (const std::string &line : lines) {
        if (!parse(line)) {
            state.SkipWithError("the parser refused a session line");
            return;
        }
        bytes += line.size();
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(lines[next]));
        next = next + 1 == lines.size() ? 0 : next + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes / lines.size()));
    state.SetLabel(std::to_string(lines.size()) + " lines of " + std::to_string(bytes / lines.size()) +
                   " bytes on average");
}

void SessionReader(benchmark::State &state)
{
    JsonLineParser parser;
    EachLine(state, [&parser](const std::string &line) { return parser.Parse(line) != nullptr; });
}

void RapidJsonDocument(benchmark::State &state)
{
    EachLine(state, [](const std::string &line) {
        rapidjson::Document document;
        document.Parse(line.data(), line.size());
        return !document.HasParseError() && document.IsObject();
    });
}

void RapidJsonInPlace(benchmark::State &state)
{
    // In place needs a line it may write to: the copy is part of the cost.
    std::string copy;
    EachLine(state, [&copy](const std::string &line) {
        copy = line;
        rapidjson::Document document;
        document.ParseInsitu(copy.data());
        return !document.HasParseError() && document.IsObject();
    });
}

void RapidJsonEvents(benchmark::State &state)
{
    EachLine(state, [](const std::string &line) {
        rapidjson::BaseReaderHandler<> handler;
        rapidjson::Reader reader;
        rapidjson::MemoryStream stream(line.data(), line.size());
        return !reader.Parse(stream, handler).IsError();
    });
}

void NlohmannJson(benchmark::State &state)
{
    EachLine(state, [](const std::string &line) {
        const nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
        return value.is_object();
    });
}

BENCHMARK(SessionReader);
BENCHMARK(RapidJsonDocument);
BENCHMARK(RapidJsonInPlace);
BENCHMARK(RapidJsonEvents);
BENCHMARK(NlohmannJson);

} // namespace

BENCHMARK_MAIN();
