// The library's demo log server as a child process of a test: started with
// the given options on loopback, its output kept in a file, stopped with
// the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.h"
#include "support/text_file.h"

// A loopback TCP port that nothing listens on at this moment.
inline int FreeTcpPort()
{
    return free_loopback_port(SOCK_STREAM);
}

class LogServerProgram {
public:
    LogServerProgram(const std::string &output, const std::vector<std::string> &options) : output_(output)
    {
        std::vector<std::string> arguments{"lea_log_server", "--timeout", "60"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The output of an earlier server in the same place goes before the
        // fork: until the child opened it, its "listening" line would pass
        // for this one's.
        const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(log, 1);
            dup2(log, 2);
            execv(LEA_LOG_SERVER_BINARY, argv.data());
            _exit(127);
        }
        if (log >= 0)
            close(log);
    }
    LogServerProgram(const LogServerProgram &) = delete;
    LogServerProgram &operator=(const LogServerProgram &) = delete;
    ~LogServerProgram()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait();
        }
    }

    // Waits up to 30 s for the line that says it listens (a loaded machine,
    // or a sanitizer build, starts it slowly); false when it ended or never
    // said so.
    bool Listening()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Output().find("listening on") != std::string::npos)
                return true;
            int status;
            const pid_t ended = pid_ > 0 ? waitpid(pid_, &status, WNOHANG) : -1;
            if (ended != 0) {
                // Reaped: the destructor must not signal a pid that may
                // belong to another process by then.
                if (ended == pid_)
                    pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The clear port it printed.
    int Port() const
    {
        const std::string out = Output();
        const std::string marker = "listening on 127.0.0.1 port ";
        const size_t at = out.find(marker);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + marker.size()));
    }
    std::string Output() const { return read_text_file(output_); }
    // Waits for its end; its exit status, or -1.
    int Wait()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
};

// A log server started with options plus "--port 0" (it picks its clear
// port) and, when authPort is given, "--auth-port" with a port free a
// moment before, written to *authPort. Another test may bind either port
// between that moment and the server's bind; a server that says it cannot
// listen is started again on fresh ports, up to five times. Listening() of
// what it returns tells whether one listens.
inline std::unique_ptr<LogServerProgram>
StartLogServer(const std::string &output, const std::vector<std::string> &options, int *authPort = nullptr)
{
    std::unique_ptr<LogServerProgram> server;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--port", "0"});
        if (authPort) {
            *authPort = FreeTcpPort();
            arguments.insert(arguments.end(), {"--auth-port", std::to_string(*authPort)});
        }
        server.reset(); // the next one truncates the same output file
        server = std::make_unique<LogServerProgram>(output, arguments);
        if (server->Listening() || server->Output().find("cannot listen") == std::string::npos)
            break;
    }
    return server;
}
