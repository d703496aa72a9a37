// The recording proxy's cost per call: the same reader function called straight on the simulated
// reader and through the proxy in front of it, which times the call, copies what it saw and hands
// it to its writer's thread. Figures only: nothing here passes or fails.
#include "LibraryExport.h"
#include "Tolvex.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Library
{
    void *handle = nullptr;

    template <typename Function> Function Find(const char *name) const
    {
        return tolvextest::LibraryExport<Function>(handle, name);
    }
};

Library Open(const char *path)
{
    Library library{dlopen(path, RTLD_NOW | RTLD_LOCAL)};
    if (!library.handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::abort();
    }
    return library;
}

const Library &Direct()
{
    static const Library library = Open(TOLVEX_SIMULATOR_PATH);
    return library;
}

// A burst stays below the proxy's longest queue (16384 events, 4 MiB: about 680 card records), so
// that it shows what a call costs the caller itself, except for records, whose burst also waits
// for the file; a long run shows what the writer's thread can take, for a program calling without
// pause.
constexpr int kBurst = 8000;

// The proxy records into a file in the temporary folder, removed again at exit.
const Library &Proxied()
{
    static const Library library = [] {
        static const std::string file = "/tmp/tolvex-record-bench-" + std::to_string(getpid()) + ".jsonl";
        setenv("TOLVEX_RECORD_TARGET", TOLVEX_SIMULATOR_PATH, 1);
        setenv("TOLVEX_RECORD_FILE", file.c_str(), 1);
        std::atexit([] { std::remove(file.c_str()); });
        return Open(TOLVEX_RECORD_PROXY_PATH);
    }();
    return library;
}

// Closing the device also waits, in the proxy, until its writer has caught up: every figure starts
// with an empty queue.
void Prepare(const Library &library, const char *command)
{
    using Send = TolvexStatus(TOLVEX_CALL *)(const char *, int32_t, char *, int32_t);
    using Close = TolvexStatus(TOLVEX_CALL *)();
    library.Find<Close>("TolvexCloseDevice")();
    char reply[260] = {};
    const Send send = library.Find<Send>("TolvexSendCommand");
    send("sim connect", 11, reply, sizeof reply);
    send(command, static_cast<int32_t>(std::strlen(command)), reply, sizeof reply);
}

void BM_GetDeviceState(benchmark::State &state, const Library &(*library)())
{
    using Get = TolvexStatus(TOLVEX_CALL *)(DeviceState *);
    const Get get = library().Find<Get>("TolvexGetDeviceState");
    Prepare(library(), "sim connect");
    for (auto _ : state) {
        DeviceState deviceState = 0;
        benchmark::DoNotOptimize(get(&deviceState));
    }
}
BENCHMARK_CAPTURE(BM_GetDeviceState, direct, Direct);
BENCHMARK_CAPTURE(BM_GetDeviceState, proxy_burst, Proxied)->Iterations(kBurst);
BENCHMARK_CAPTURE(BM_GetDeviceState, proxy_sustained, Proxied);

void BM_GetCardData(benchmark::State &state, const Library &(*library)())
{
    using Get = TolvexStatus(TOLVEX_CALL *)(TolvexCardData *);
    const Get get = library().Find<Get>("TolvexGetCardData");
    Prepare(library(), "sim swipe 1");
    for (auto _ : state) {
        TolvexCardData record{};
        benchmark::DoNotOptimize(get(&record));
    }
}
BENCHMARK_CAPTURE(BM_GetCardData, direct, Direct);
BENCHMARK_CAPTURE(BM_GetCardData, proxy_burst, Proxied)->Iterations(kBurst);
BENCHMARK_CAPTURE(BM_GetCardData, proxy_sustained, Proxied);

void BM_SendCommand(benchmark::State &state, const Library &(*library)())
{
    using Send = TolvexStatus(TOLVEX_CALL *)(const char *, int32_t, char *, int32_t);
    const Send send = library().Find<Send>("TolvexSendCommand");
    Prepare(library(), "sim connect");
    for (auto _ : state) {
        char reply[260] = {};
        benchmark::DoNotOptimize(send("version", 7, reply, sizeof reply));
    }
}
BENCHMARK_CAPTURE(BM_SendCommand, direct, Direct);
BENCHMARK_CAPTURE(BM_SendCommand, proxy_burst, Proxied)->Iterations(kBurst);
BENCHMARK_CAPTURE(BM_SendCommand, proxy_sustained, Proxied);

} // namespace

BENCHMARK_MAIN();
