// A TCP relay on loopback between the daemon and a log server that stops
// passing the server's bytes on after a given count: the daemon then waits
// at that point of its connect (the server accepted and says nothing, a
// step of the secure channel's handshake, a step of the method) for as long
// as the relay holds. Without a count it passes everything on and notes
// where each of the server's writes began, the points to stop at. And a
// listener whose queue is full, where the daemon's TCP connect itself stays
// pending.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.h"

class StallingRelay {
public:
    static constexpr size_t kAll = std::numeric_limits<size_t>::max();

    // Relays one connection to 127.0.0.1:target, passing on at most limit
    // bytes of the server's.
    StallingRelay(uint16_t target, size_t limit) : target_(target), limit_(limit)
    {
        listen_ = bind_loopback_socket(SOCK_STREAM, &port_);
        if (listen_ >= 0 && listen(listen_, 1) == 0)
            thread_ = std::thread([this] { Serve(); });
    }
    StallingRelay(const StallingRelay &) = delete;
    StallingRelay &operator=(const StallingRelay &) = delete;
    ~StallingRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
    }

    uint16_t port() const { return port_; }
    // Whether the server sent more than the relay passed on: the daemon has
    // what it may have and waits for the rest.
    bool Holding() const { return held_ > 0; }
    // Where each of the server's writes began in its stream, as the relay
    // read them.
    std::vector<size_t> Starts() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }

private:
    static bool WriteAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t put = write(fd, data, size);
            if (put <= 0)
                return false;
            data += put;
            size -= static_cast<size_t>(put);
        }
        return true;
    }

    // Polls for a tenth of a second at a time, so that the destructor's
    // stop is seen; false once stopped.
    bool Wait(pollfd *fds, nfds_t count)
    {
        while (!stop_) {
            const int ready = poll(fds, count, 100);
            if (ready > 0)
                return true;
            if (ready < 0)
                return false;
        }
        return false;
    }

    void Serve()
    {
        pollfd waiting{listen_, POLLIN, 0};
        if (!Wait(&waiting, 1))
            return;
        const int client = accept(listen_, nullptr, nullptr);
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(target_);
        if (client >= 0 && server >= 0 &&
            connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
            const int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Pass(client, server);
        }
        if (server >= 0)
            close(server);
        if (client >= 0)
            close(client);
    }

    void Pass(int client, int server)
    {
        size_t passed = 0;
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char chunk[65536];
        while (Wait(fds, 2)) {
            if (fds[0].revents) {
                const ssize_t got = read(client, chunk, sizeof chunk);
                if (got <= 0 || !WriteAll(server, chunk, static_cast<size_t>(got)))
                    return;
            }
            if (fds[1].revents) {
                const ssize_t got = read(server, chunk, sizeof chunk);
                if (got <= 0)
                    return;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    starts_.push_back(passed + held_);
                }
                const size_t room = limit_ - passed;
                const size_t pass = room < static_cast<size_t>(got) ? room : static_cast<size_t>(got);
                if (!WriteAll(client, chunk, pass))
                    return;
                passed += pass;
                held_ += static_cast<size_t>(got) - pass;
            }
        }
    }

    uint16_t target_;
    size_t limit_;
    uint16_t port_ = 0;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> held_{0};
    mutable std::mutex mutex_;
    std::vector<size_t> starts_;
    std::thread thread_;
};

// A listener on 127.0.0.1 with a backlog of 0 that never accepts, its queue
// filled by connects of its own: the kernel drops the SYN of every later
// connect, which stays pending until the connecting side gives up.
class FullListener {
public:
    FullListener()
    {
        listen_ = bind_loopback_socket(SOCK_STREAM, &port_);
        if (listen_ < 0 || listen(listen_, 0) != 0)
            return;
        // Connects that complete fill the queue; the first one still pending
        // after a tenth of a second shows it full.
        for (int i = 0; i < 8 && !full_; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port_);
            connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
            pollfd done{fd, POLLOUT, 0};
            if (poll(&done, 1, 100) == 1) {
                fillers_.push_back(fd);
            } else {
                close(fd);
                full_ = true;
            }
        }
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    ~FullListener()
    {
        for (const int fd : fillers_)
            close(fd);
        if (listen_ >= 0)
            close(listen_);
    }

    uint16_t port() const { return port_; }
    bool Full() const { return full_; }
    // The connects to the listener the kernel lists as pending (SYN sent).
    int Pending() const
    {
        std::ifstream table("/proc/net/tcp");
        char remote[16];
        snprintf(remote, sizeof remote, "0100007F:%04X", port_);
        int pending = 0;
        std::string line;
        std::getline(table, line); // the column names
        while (std::getline(table, line)) {
            char to[32] = "", state[8] = "";
            if (sscanf(line.c_str(), " %*s %*s %31s %7s", to, state) == 2 && strcmp(to, remote) == 0 &&
                strcmp(state, "02") == 0)
                ++pending;
        }
        return pending;
    }

private:
    int listen_ = -1;
    uint16_t port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

// Sends sig to the children of this process whose command name is comm; how
// many were found.
inline int SignalChildren(const std::string &comm, int sig)
{
    int found = 0;
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // Read with read(2): a process that ends meanwhile fails the read
        // (ESRCH), which a stream reports by throwing.
        const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[1024];
        const ssize_t got = read(fd, buf, sizeof buf);
        close(fd);
        if (got <= 0)
            continue;
        const std::string text(buf, static_cast<size_t>(got));
        // "pid (comm) state ppid ...": comm may hold blanks, the last ')'
        // ends it.
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (text.substr(open + 1, close - open - 1) == comm &&
            sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state != 'Z') {
            kill(pid, sig);
            ++found;
        }
    }
    closedir(proc);
    return found;
}
