// The engine's boxes and registry on POSIX, through the front end's PlatformHost.
#include <cstdio>

#include "io/platform_host.h"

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

}  // namespace

bool PlatformHost::readMachineString(const char*, const char*, char*, std::size_t) { return false; }

void setHost(PlatformHost* host) { currentHost = host ? host : &defaultHost; }

int messageBox(HWND owner, const char* text, const char* caption, unsigned buttons) {
    return currentHost->messageBox(owner, text, caption, buttons);
}

bool readMachineString(const char* key, const char* valueName, char* out, std::size_t capacity) {
    return currentHost->readMachineString(key, valueName, out, capacity);
}

}  // namespace platform
