/*
 * Starts a command with one end of a pipe as its standard input or output, and keeps a
 * mutex-guarded list that pairs each returned stream with its child's pid. fw_popen forks with
 * hv_fork, wires the pipe in the child and registers the parent's stream. fw_pclose looks the
 * stream up, removes it, closes it and waits for the child, so each stream has to be closed
 * through fw_pclose and only once.
 */
#include "runtime/os/os_popen.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/os/os_process.h"

namespace {
struct Child {
    FILE *stream;
    pid_t pid;
};
std::mutex children_lock;
std::vector<Child> children;
} // namespace

// Makes fd the descriptor target in the child, open across the exec.
static void move_to(int fd, int target)
{
    // The pipe end may already sit on the target when that descriptor was free at pipe2 time. A
    // dup2 onto itself would leave close-on-exec set, so the flag is cleared here instead; a copy
    // made by dup2 never carries it.
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// Runs in the child after fork: only calls that are safe there.
[[noreturn]] static void run_command(const char *command, int mode, int fds[2])
{
    if (mode == 'w') {
        move_to(fds[0], STDIN_FILENO);
    } else {
        move_to(fds[1], STDOUT_FILENO);
    }
    // Only an absolute path without blanks or tabs runs directly, as a program with no arguments.
    if (command[0] == '/' && strpbrk(command, " \t") == nullptr) {
        char *const argv[] = {const_cast<char *>(command), nullptr};
        execv(command, argv);
    } else {
        char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command),
                              nullptr};
        execv("/bin/sh", argv);
    }
    perror(command);
    // _exit skips atexit handlers and the stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(255);
}

FILE *fw_popen(const char *command, const char *mode)
{
    if (command == nullptr || mode == nullptr)
        return nullptr;
    int kind = (strcmp(mode, "r") == 0) ? 'r' : (strcmp(mode, "w") == 0) ? 'w' : 0;
    if (kind == 0)
        return nullptr;
    // Close-on-exec pipes: no other command started meanwhile inherits them
    // and keeps this one's pipe open.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    pid_t pid = hv_fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (pid == 0)
        run_command(command, kind, fds);
    // "r" keeps the read end, fds[0], and "w" keeps the write end. The child's end is closed here
    // so that end-of-file can reach the reader.
    int keep = kind == 'r' ? fds[0] : fds[1];
    close(kind == 'r' ? fds[1] : fds[0]);
    FILE *stream = fdopen(keep, kind == 'r' ? "r" : "w");
    if (stream == nullptr)
        close(keep);
    if (stream == nullptr) {
        // No stream to hand out: the child still has to be reaped.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(children_lock);
    children.push_back(Child{stream, pid});
    return stream;
}

int fw_pclose(FILE *stream)
{
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> guard(children_lock);
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i].stream == stream) {
                pid = children[i].pid;
                // The last entry fills the gap, so the list's order is not kept.
                children[i] = children.back();
                children.pop_back();
                break;
            }
        }
    }
    if (pid < 0)
        return -1;
    // Closing first lets a "w" command see end-of-file on its input and finish before the wait.
    fclose(stream);
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    // This is the raw wait status, which WIFEXITED and WEXITSTATUS decode.
    return rc < 0 ? -1 : status;
}
