// Argument splitting for the commands.
#include "cli/command_line.h"

// Splits a command's arguments into positional ones and options in one pass, checked against the
// options the caller names. The help scan is separate from parsing, so a command can answer --help
// even when its other arguments would be refused. Both start at index 1 and stop looking for
// options after "--".
bool CommandLine::asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

bool CommandLine::parse(int argc, char** argv, const std::vector<OptionSpec>& known, std::string& error) {
    positional_.clear();
    values_.clear();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" or an empty argument is shorter than two characters and so counts as
        // positional.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string inlineValue;
        bool hasInlineValue = false;
        const std::size_t equals = arg.find('=');
        // Only long options split, at the first "=": "--title=a=b" gives "--title" and "a=b",
        // while "-o=x" is looked up whole.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            inlineValue = arg.substr(equals + 1);
            arg.resize(equals);
            hasInlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : known)
            if (arg == candidate.name) spec = &candidate;
        if (!spec) {
            error = "unknown option " + arg;
            return false;
        }
        if (values_.count(arg)) {
            error = "option " + arg + " given twice";
            return false;
        }
        if (!spec->takesValue) {
            if (hasInlineValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            values_[arg] = std::string();
        } else if (hasInlineValue) {
            values_[arg] = inlineValue;
        } else if (i + 1 < argc) {
            // The next argument is taken even when it starts with a dash; advancing i keeps the
            // loop from reading it again.
            values_[arg] = argv[++i];
        } else {
            error = "option " + arg + " needs a value";
            return false;
        }
    }
    return true;
}

std::string CommandLine::value(const std::string& option) const {
    const auto found = values_.find(option);
    return found == values_.end() ? std::string() : found->second;
}
