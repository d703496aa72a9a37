#include "SessionFile.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tolvexrec {
namespace {

// "till.jsonl" -> "till.4242.jsonl"; "till" -> "till.4242".
std::string PathOfOwn(const std::string &path, unsigned long process)
{
    const size_t folder = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    const bool extension = dot != std::string::npos && (folder == std::string::npos || dot > folder + 1);
    const std::string suffix = "." + std::to_string(process);
    return extension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

#ifdef _WIN32
std::string WindowsError(DWORD code)
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}

// Nobody else may write the file while this process records into it; readers may.
HANDLE OpenAlone(const std::string &path, DWORD &error)
{
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return handle;
}

bool SeekAndCut(HANDLE handle, uint64_t at)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(at);
    return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

bool WriteAll(HANDLE handle, std::string_view bytes, std::string &error)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            error = WindowsError(GetLastError());
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}
#else
// The lock is the system's: it goes with the process, however the process ends.
int OpenAlone(const std::string &path, bool &heldElsewhere, std::string &error)
{
    heldElsewhere = false;
    // Not blocking: a named pipe with no reader must not hold the program up.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat status = {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            heldElsewhere = errno == EWOULDBLOCK;
            error = std::strerror(errno);
            close(fd);
            return -1;
        }
        if (ftruncate(fd, 0) != 0) {
            error = std::strerror(errno);
            close(fd);
            return -1;
        }
    }
    return fd;
}

bool WriteAll(int fd, std::string_view bytes, std::string &error)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}
#endif

} // namespace

#ifdef _WIN32
std::unique_ptr<SessionFile> SessionFile::Open(const std::string &path, std::string &note,
                                               std::string &problem)
{
    std::string used = path;
    DWORD error = 0;
    HANDLE handle = OpenAlone(used, error);
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION) {
        used = PathOfOwn(path, GetCurrentProcessId());
        handle = OpenAlone(used, error);
        if (handle != INVALID_HANDLE_VALUE)
            note = "the session file \"" + path +
                   "\" is being recorded by another process: this process records into \"" + used + "\"";
    }
    if (handle == INVALID_HANDLE_VALUE) {
        problem = "cannot write the session file \"" + used + "\": " + WindowsError(error);
        return nullptr;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK && !SeekAndCut(handle, 0)) {
        problem = "cannot empty the session file \"" + used + "\": " + WindowsError(GetLastError());
        CloseHandle(handle);
        return nullptr;
    }
    std::unique_ptr<SessionFile> file(new SessionFile());
    file->path_ = used;
    file->handle_ = handle;
    return file;
}

SessionFile::~SessionFile()
{
    CloseHandle(static_cast<HANDLE>(handle_));
}

bool SessionFile::CutBack(uint64_t at)
{
    return SeekAndCut(static_cast<HANDLE>(handle_), at);
}

bool SessionFile::Append(std::string_view bytes, std::string &error)
{
    if (WriteAll(static_cast<HANDLE>(handle_), bytes, error)) {
        size_ += bytes.size();
        return true;
    }
    CutBack(size_);
    return false;
}

#else
std::unique_ptr<SessionFile> SessionFile::Open(const std::string &path, std::string &note,
                                               std::string &problem)
{
    std::string used = path;
    bool heldElsewhere = false;
    std::string error;
    int fd = OpenAlone(used, heldElsewhere, error);
    if (fd < 0 && heldElsewhere) {
        used = PathOfOwn(path, static_cast<unsigned long>(getpid()));
        fd = OpenAlone(used, heldElsewhere, error);
        if (fd >= 0)
            note = "the session file \"" + path +
                   "\" is being recorded by another process: this process records into \"" + used + "\"";
    }
    if (fd < 0) {
        problem = "cannot write the session file \"" + used + "\": " + error;
        return nullptr;
    }
    std::unique_ptr<SessionFile> file(new SessionFile());
    file->path_ = used;
    file->fd_ = fd;
    return file;
}

SessionFile::~SessionFile()
{
    close(fd_);
}

bool SessionFile::CutBack(uint64_t at)
{
    // A device such as /dev/full cannot be cut; there is nothing to cut either.
    const bool cut = ftruncate(fd_, static_cast<off_t>(at)) == 0;
    lseek(fd_, static_cast<off_t>(at), SEEK_SET);
    return cut;
}

bool SessionFile::Append(std::string_view bytes, std::string &error)
{
    if (WriteAll(fd_, bytes, error)) {
        size_ += bytes.size();
        return true;
    }
    CutBack(size_);
    return false;
}

#endif

void SessionFile::CutBackTo(uint64_t at)
{
    size_ = at;
    CutBack(at);
}

} // namespace tolvexrec
