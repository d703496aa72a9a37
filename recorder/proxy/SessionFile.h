// The session file as the proxy holds it: opened for this process alone (a second process that
// records into the same file gets a file of its own), written in whole lines at a known offset,
// and cut back to the last whole line when a write fails. On the system's own file calls rather
// than the C runtime's streams, which a Windows process closes at exit before the proxy's last
// lines are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvexrec {

class SessionFile
{
public:
    // Opens `path` (created, or emptied once this process holds it). Where another process holds
    // it, opens "<name>.<pid><extension>" instead ("till.jsonl" -> "till.4242.jsonl") and says so
    // in `note`. nullptr with `problem` saying why when neither can be opened.
    static std::unique_ptr<SessionFile> Open(const std::string &path, std::string &note,
                                             std::string &problem);
    ~SessionFile();
    SessionFile(const SessionFile &) = delete;
    SessionFile &operator=(const SessionFile &) = delete;

    const std::string &Path() const { return path_; }
    // The bytes written so far.
    uint64_t Size() const { return size_; }

    // Writes all of `bytes` after what is there. On failure says why in `error` and cuts the file
    // back to where the write began, so that no line is left cut short where the system allows.
    bool Append(std::string_view bytes, std::string &error);
    // As a Windows process ends, when the writer may have been stopped in the middle of a write:
    // the file is cut back to `at`, the end of its last lines known to be whole, and written on
    // from there.
    void CutBackTo(uint64_t at);

private:
    SessionFile() = default;
    bool CutBack(uint64_t at);

    std::string path_;
    uint64_t size_ = 0;
#ifdef _WIN32
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace tolvexrec
