// A tool's command line, read the one way every songbox tool reads it.
//
// The arguments are read in order. An option is one the tool lists in its
// table, each an argument of its own ("--rate 48000", never "--rate=48000");
// an option that takes a value takes the next argument, whatever it looks
// like. Any other argument is a file, as is "-" alone (standard input or
// output, as the tool takes it) and everything after "--", so that a file may
// begin with "-". --help (or -h) and --version are every tool's: met before
// any problem, they print on stdout and end the reading with exit status 0.
// The first argument that is not usable (an unknown option, a value missing,
// or one the tool refuses) ends the reading with one message on stderr and
// exit status 2.
//
//   const ToolOption options[] = {
//       {"-o", true, [&](const char* value) { output = value; return std::string(); }},
//       {"--loop", false, [&](const char*) { loop = true; return std::string(); }},
//   };
//   if (int status = argumentsRead(argc, argv, usage, options, takeFile); status != argumentsUsable)
//       return status;
#pragma once

#include <functional>
#include <span>
#include <string>

// Reading on: every argument was taken.
constexpr int argumentsUsable = -1;
// Every tool's exit status for arguments that are not usable.
constexpr int argumentsExitUsage = 2;

// Takes what it is given into the tool's options: an empty string when it
// is usable, otherwise the problem in words ("--rate takes ...").
using ArgumentTaker = std::function<std::string(const char* text)>;

// One option of a tool's.
struct ToolOption {
    const char* name;    // as typed: "-o", "--rate"
    bool takesValue;     // the next argument is its value
    ArgumentTaker take;  // given the value, or null for an option without one
};

// How a tool tells a problem with its arguments, on stderr.
enum class UsageTold {
    withHelp,   // "TOOL: PROBLEM", then the usage line and the help text
    inOneLine,  // "TOOL: PROBLEM (USAGE LINE)", one line
};

// What a tool says of its command line.
struct ToolUsage {
    const char* toolName;   // "songbox-render"
    const char* usageLine;  // "usage: songbox-render ...", without a line feed
    const char* helpText;   // what --help prints after the usage line, ending in a line feed
    UsageTold told;
};

// Reads argv, handing each option's value to its entry's taker and each file to
// takeFile, in the order given. argumentsUsable when all were taken;
// otherwise the exit status, with the help or the version printed (0) or the
// first problem told (argumentsExitUsage).
int argumentsRead(int argc, char** argv, const ToolUsage& usage, std::span<const ToolOption> options,
                  const ArgumentTaker& takeFile);

// Tells a problem found once the arguments are read ("no module given"), as
// argumentsRead tells one; argumentsExitUsage.
int argumentsFail(const ToolUsage& usage, const std::string& problem);
