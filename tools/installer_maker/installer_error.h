// The one error type of the installer maker: a plain sentence for the user.
#pragma once

#include <stdexcept>
#include <string>

class InstallerError : public std::runtime_error {
public:
    explicit InstallerError(const std::string& what) : std::runtime_error(what) {}
};
