/*
 * Walks argv once from left to right and sorts each argument into a file, a built-in option or an
 * entry of the tool's table. The takers answer with a string, and the first that is not empty goes
 * to argumentsFail, which prints it and supplies the exit status. Values taken before that point
 * stay taken.
 */
#include "tools/support/arguments.h"

#include <cstdio>
#include <string_view>

#include "tools/support/version.h"

namespace {

constexpr int exitAsked = 0;  // --help and --version did what was asked

const ToolOption* optionNamed(std::span<const ToolOption> options, std::string_view name) {
    for (const ToolOption& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

// A lone "-" names standard input or output: a file, not an option.
bool looksLikeOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

}  // namespace

int argumentsFail(const ToolUsage& usage, const std::string& problem) {
    if (usage.told == UsageTold::inOneLine)
        std::fprintf(stderr, "%s: %s (%s)\n", usage.toolName, problem.c_str(), usage.usageLine);
    else
        std::fprintf(stderr, "%s: %s\n%s\n%s", usage.toolName, problem.c_str(), usage.usageLine, usage.helpText);
    return argumentsExitUsage;
}

int argumentsRead(int argc, char** argv, const ToolUsage& usage, std::span<const ToolOption> options,
                  const ArgumentTaker& takeFile) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string problem;
        // optionsEnded is tested first, so a second "--" is handed over as a file.
        if (optionsEnded || !looksLikeOption(argument)) {
            problem = takeFile(argv[i]);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::printf("%s\n%s", usage.usageLine, usage.helpText);
            return exitAsked;
        } else if (argument == "--version") {
            printVersion(usage.toolName);
            return exitAsked;
        } else if (const ToolOption* option = optionNamed(options, argument); !option) {
            // The option declared in this condition stays in scope for the branches below, where
            // it is known not to be null.
            problem = "unknown option " + std::string(argument);
        } else if (option->takesValue && i + 1 == argc) {
            problem = std::string(argument) + " needs a value";
        } else {
            // ++i steps past the value, so the loop does not examine it again: in "--rate -5" the
            // taker gets "-5". The branch above has made sure that argv[i + 1] exists.
            problem = option->take(option->takesValue ? argv[++i] : nullptr);
        }
        if (!problem.empty()) return argumentsFail(usage, problem);
    }
    return argumentsUsable;
}
