// The fake log server as a program, for tests that run the daemon against
// it as a separate process:
//   fake_log_server --table <file> [--port <port>] [--once]
// It prints "port <port>" on a line of its own once it listens, and serves
// until SIGTERM or SIGINT, or with --once until its first connection closed.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/fake_log_server.h"

static volatile std::sig_atomic_t stop_requested = 0;

static void request_stop(int)
{
    stop_requested = 1;
}

static int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s --table <file> [--port <port>] [--once]\n", program);
    return 2;
}

int main(int argc, char **argv)
{
    const char *table_path = nullptr;
    long port = 0;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc)
            table_path = argv[++i];
        else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--once") == 0)
            once = true;
        else
            return usage(argv[0]);
    }
    if (!table_path || port < 0 || port > 65535)
        return usage(argv[0]);
    std::ifstream in(table_path);
    fakelea::Table table;
    std::string error;
    if (!in || !fakelea::parse_table(in, &table, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], table_path, in ? error.c_str() : "cannot open");
        return 1;
    }
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);
    fakelea::FakeLogServer server(std::move(table), static_cast<uint16_t>(port));
    std::printf("port %u\n", server.port());
    std::fflush(stdout);
    while (!stop_requested && !(once && server.closed() > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.stop();
    return 0;
}
