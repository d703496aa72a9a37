// The recording proxy's memory under a program that reads card records as fast as it can: the
// process's peak resident memory after 100,000 TolvexGetCardData calls, straight on the simulated
// reader and through the proxy in front of it (each in a process of its own). Figures only:
// nothing here passes or fails.
#include "LibraryExport.h"
#include "Tolvex.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kReads = 100000;

// VmHWM: the most resident memory the process has had, in KiB.
long PeakKib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

template <typename Function> Function Find(void *library, const char *name)
{
    return tolvextest::LibraryExport<Function>(library, name);
}

// One run in this process: prints "<peak KiB before> <peak KiB after> <seconds> <file bytes>".
int Run(const char *path, const std::string &file)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto open = Find<TolvexStatus(TOLVEX_CALL *)(const char *)>(library, "TolvexOpenDevice");
    const auto close = Find<TolvexStatus(TOLVEX_CALL *)()>(library, "TolvexCloseDevice");
    const auto send = Find<TolvexStatus(TOLVEX_CALL *)(const char *, int32_t, char *, int32_t)>(
        library, "TolvexSendCommand");
    const auto read = Find<TolvexStatus(TOLVEX_CALL *)(TolvexCardData *)>(library, "TolvexGetCardData");
    open("");
    char reply[260] = {};
    send("sim swipe 1", 11, reply, sizeof reply);
    const long before = PeakKib();
    const auto start = std::chrono::steady_clock::now();
    TolvexCardData record{};
    for (int i = 0; i < kReads; ++i)
        read(&record);
    close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = PeakKib();
    std::ifstream written(file, std::ios::binary | std::ios::ate);
    std::printf("%ld %ld %.2f %lld\n", before, after, seconds,
                written ? static_cast<long long>(written.tellg()) : 0LL);
    return 0;
}

// The same in a child process, whose figures are read back.
bool Measure(const char *mode, long &before, long &after, double &seconds, long long &bytes)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    const std::string command = std::string(self) + " " + mode;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    const int got = std::fscanf(pipe, "%ld %ld %lf %lld", &before, &after, &seconds, &bytes);
    return pclose(pipe) == 0 && got == 4;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string file = "/tmp/tolvex-record-memory-" + std::to_string(getppid()) + ".jsonl";
    if (mode == "direct")
        return Run(TOLVEX_SIMULATOR_PATH, "");
    if (mode == "proxy") {
        setenv("TOLVEX_RECORD_TARGET", TOLVEX_SIMULATOR_PATH, 1);
        setenv("TOLVEX_RECORD_FILE", file.c_str(), 1);
        const int status = Run(TOLVEX_RECORD_PROXY_PATH, file);
        std::remove(file.c_str());
        return status;
    }
    std::printf("%d TolvexGetCardData calls in a row, as fast as the program can make them (one swipe of "
                "card 1, read "
                "over and over)\n\n",
                kReads);
    std::printf("| reader library | peak memory before | peak memory after | seconds | session file |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const char *run : {"direct", "proxy"}) {
        long before = 0, after = 0;
        double seconds = 0;
        long long bytes = 0;
        if (!Measure(run, before, after, seconds, bytes)) {
            std::printf("| %s | failed | | | |\n", run);
            continue;
        }
        std::printf("| %s | %.1f MiB | %.1f MiB | %.2f | %.1f MiB |\n",
                    std::strcmp(run, "direct") == 0 ? "simulated reader" : "proxy in front of it",
                    before / 1024.0, after / 1024.0, seconds, bytes / 1048576.0);
    }
    return 0;
}
