// Runs the built daemon as a user would and collects what it prints and how
// it exits.
#pragma once

#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/program_copy.h"
#include "text_count.h"

extern char **environ;

struct Outcome {
    std::string out;
    std::string err;
    int status;
};

// The user a program runs as unless RunProgram is given another: the
// test's own.
inline constexpr uid_t kTestUser = static_cast<uid_t>(-1);

// Starts the program binary (as argv[0]) in directory with the arguments
// and the environment of the test plus the given NAME=value entries, and
// collects both streams and the exit status. With a signal, it is sent once
// what the program printed on standard output satisfies signalWhen. One
// quiet for quietSeconds is taken as stuck and killed (status -1). A user
// other than kTestUser (a test run as root may give one) runs it under that
// user and the group of the same number, without supplementary groups, from
// a copy that user can reach wherever the build tree lies (see ProgramCopy).
// A child that cannot become the user, enter directory or start the program
// says which on standard error and ends with status 127.
inline Outcome RunProgram(const char *binary, const char *argv0, const std::string &directory,
                          const std::vector<std::string> &arguments,
                          const std::vector<std::string> &environment = {}, int signal = 0,
                          const std::function<bool(const std::string &out)> &signalWhen = {},
                          int quietSeconds = 10, uid_t user = kTestUser)
{
    // Everything the child needs is made before the fork: the test may run
    // threads, and the child only calls what is safe after a fork.
    std::unique_ptr<ProgramCopy> copy;
    if (user != kTestUser) {
        copy = std::make_unique<ProgramCopy>(binary, user);
        binary = copy->path().c_str();
    }
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return {"", "pipe failed", -1};
    const std::string noUser = "RunProgram: cannot become uid " + std::to_string(user) + "\n";
    const std::string noDirectory = "RunProgram: cannot enter " + directory + "\n";
    const std::string noStart = "RunProgram: cannot start " + std::string(binary) + "\n";
    std::vector<char *> argv{const_cast<char *>(argv0)};
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **entry = environ; *entry != nullptr; ++entry)
        envp.push_back(*entry);
    for (const auto &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    if (copy) {
        for (const auto &entry : copy->environment())
            envp.push_back(const_cast<char *>(entry.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        const auto fail = [](const std::string &why) {
            (void)!write(2, why.data(), why.size());
            _exit(127);
        };
        // The groups go first: once the user is changed, they cannot be.
        if (user != kTestUser && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
            fail(noUser);
        if (chdir(directory.c_str()) != 0)
            fail(noDirectory);
        execve(binary, argv.data(), envp.data());
        fail(noStart);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    Outcome outcome{"", "", -1};
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *texts[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && poll(streams, 2, quietSeconds * 1000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(streams[i].fd, chunk, sizeof(chunk));
            if (got > 0) {
                texts[i]->append(chunk, static_cast<size_t>(got));
                if (signal != 0 && signalWhen(outcome.out)) {
                    kill(child, signal);
                    signal = 0;
                }
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    // A program still running after its quiet time is stuck: end it, so
    // that the test fails instead of hanging.
    if (open > 0)
        kill(child, SIGKILL);
    for (const pollfd &stream : streams) {
        if (stream.fd >= 0)
            close(stream.fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Runs the daemon ("tarnwick2syslog") as RunProgram does.
inline Outcome RunDaemon(const std::string &directory, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &environment = {}, int signal = 0,
                         const std::function<bool(const std::string &out)> &signalWhen = {},
                         uid_t user = kTestUser)
{
    return RunProgram(TARNWICK2SYSLOG_BINARY, "tarnwick2syslog", directory, arguments, environment, signal,
                      signalWhen, 10, user);
}

// Runs the administrator's put-key tool ("nexal_putkey") in directory. The
// library gathers its random seed before the tool prints anything, which
// takes seconds on a loaded machine or in a sanitizer build.
inline Outcome RunPutKey(const std::string &directory, const std::vector<std::string> &arguments)
{
    return RunProgram(NEXAL_PUTKEY_BINARY, "nexal_putkey", directory, arguments, {}, 0, {}, 120);
}

// Runs the administrator's certificate-file tool ("nexal_certfile") in
// directory; like the put-key tool it gathers a random seed first.
inline Outcome RunCertFile(const std::string &directory, const std::vector<std::string> &arguments)
{
    return RunProgram(NEXAL_CERTFILE_BINARY, "nexal_certfile", directory, arguments, {}, 0, {}, 120);
}
