// Runs a reference command (such as the openssl tool) through the shell and
// collects its standard output and exit status.
#pragma once

#include <cstdio>
#include <string>

#include "support/text_file.h"

struct CommandResult {
    std::string out;
    int status = -1;
};

inline CommandResult run(const std::string &command)
{
    CommandResult r;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    r.out = read_stream(pipe);
    r.status = pclose(pipe);
    return r;
}

// The standard output alone; empty when the command cannot run.
inline std::string command_output(const std::string &command)
{
    return run(command).out;
}
