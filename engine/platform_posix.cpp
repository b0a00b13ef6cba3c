// The engine's system services on POSIX: files through stdio, boxes and registry through the
// front end's PlatformHost.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform_host.h"
#include "win1251.h"

namespace platform {

namespace {

// Without a front end, boxes are printed and questions refused, so nothing is changed
// unasked.
class DefaultHost : public PlatformHost {
public:
    int messageBox(HWND, const char* text, const char* caption, unsigned buttons) override {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return buttons == kButtonsYesNo ? kAnswerNo : kAnswerOk;
    }
};

DefaultHost defaultHost;
PlatformHost* currentHost = &defaultHost;

// The engine's paths are Windows paths in Windows-1251; the file system here takes UTF-8
// and slashes.
std::string posixPath(const char* path) {
    std::string converted = win1251::toUtf8(path);
    for (char& c : converted)
        if (c == '\\') c = '/';
    return converted;
}

}  // namespace

bool PlatformHost::readMachineString(const char*, const char*, char*, std::size_t) { return false; }

void setHost(PlatformHost* host) { currentHost = host ? host : &defaultHost; }

int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) {
    return currentHost->messageBox(owner, text, caption, buttons);
}

bool readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity) {
    return currentHost->readMachineString(key, valueName, out, capacity);
}

std::FILE* openFile(const char* path, const char* mode) {
    return std::fopen(posixPath(path).c_str(), mode);
}

bool replaceFile(const char* source, const char* target) {
    const std::string from = posixPath(source);
    const std::string to = posixPath(target);
    struct stat existing;
    if (::stat(to.c_str(), &existing) == 0) {
        // rename() would replace a read-only file; Windows refuses, and so do we.
        if (::access(to.c_str(), W_OK) != 0) return false;
        if (!S_ISREG(existing.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // The new file keeps the old one's permissions.
        if (::chmod(from.c_str(), existing.st_mode & 07777) != 0) return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const char* path) {
    return std::remove(posixPath(path).c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
