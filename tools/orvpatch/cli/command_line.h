// A command's arguments split into positional ones and --options, checked against the
// options the command knows.
#pragma once

#include <map>
#include <string>
#include <vector>

struct OptionSpec {
    const char* name;  // with its dashes, e.g. "-o" or "--title"
    bool takesValue;
};

class CommandLine {
public:
    // argv[0] is the command's name and is skipped. "--" ends the options. A value is the
    // next argument or follows "=" (long options). False with `error` naming the argument.
    bool parse(int argc, char** argv, const std::vector<OptionSpec>& known, std::string& error);

    // True when --help or -h was given, whatever else was.
    static bool asksForHelp(int argc, char** argv);

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& option) const { return values_.count(option) != 0; }
    // The option's value; empty when it was not given.
    std::string value(const std::string& option) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
};
