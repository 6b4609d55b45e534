/*
 * Starts a command with pipes to its standard input and/or its standard output and error, and
 * wraps the parent's ends of those pipes in stdio streams held by an HvPipe. HvPread, HvPwrite and
 * HvPgetline work on those streams. HvPcloseDir closes one direction, and HvPclose or HvPcloseEx
 * closes the rest, waits for the child and frees the handle. One of the latter two should end
 * every handle that succeeded, so that the child is reaped.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/os/os_process.h"
#include "runtime/proc/hvproc.h"
#include "runtime/proc/internal/proc_launch.h"

extern char **environ;

namespace {

constexpr size_t kPipeArgs = 4095;

// Zero flags are refused, as is a request to both read and close the same stream.
bool valid_flags(int flags)
{
    if (flags == 0)
        return false;
    if ((flags & HV_PIPE_READ_STDOUT) && (flags & HV_PIPE_CLOSE_STDOUT))
        return false;
    return !((flags & HV_PIPE_READ_STDERR) && (flags & HV_PIPE_CLOSE_STDERR));
}

// The inherited environment with the given "name=value" entries put in.
std::vector<char *> merged_environment(char *const *env)
{
    // Only pointers are collected: the strings of environ and env are not copied and must outlive
    // the start.
    std::vector<char *> out;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        out.push_back(*e);
    for (char *const *e = env; e != nullptr && *e != nullptr; ++e) {
        const char *eq = strchr(*e, '=');
        // Entries without "=" are ignored.
        if (eq == nullptr)
            continue;
        // The length includes the "=", so "PATH=x" replaces "PATH=..." but not "PATHX=...".
        size_t n = static_cast<size_t>(eq - *e) + 1;
        bool replaced = false;
        // Every inherited entry with that name is replaced, and an entry with a new name is
        // appended at the end.
        for (char *&have : out)
            if (strncmp(have, *e, n) == 0) {
                have = *e;
                replaced = true;
            }
        if (!replaced)
            out.push_back(*e);
    }
    out.push_back(nullptr);
    return out;
}

void close_pair(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            close(fds[i]);
}

} // namespace

int HvPopenEx_w_Env(HvPipe **handle, const char *line, pid_t *pid, int flags, char *const *env)
{
    // On bad arguments, *handle keeps whatever it held.
    if (handle == nullptr || line == nullptr || !valid_flags(flags)) {
        PROC_TOPIC(1, 0, "HvPopenEx_w_Env: bad argument (flags 0x%x)", static_cast<unsigned>(flags));
        return 0;
    }
    *handle = nullptr;
    ProcArgs args;
    // An empty line is refused because it names no program.
    if (!proc__split_line(line, kPipeArgs, &args) || args.texts.empty()) {
        PROC_TOPIC(1, 0, "HvPopenEx_w_Env: empty command line or too many arguments");
        return 0;
    }
    std::string path;
    // A program that cannot be found still gets its child, which ends with
    // status 255 as any failed start does.
    if (!proc__resolve(args.texts[0].c_str(), &path))
        path = args.texts[0];
    std::vector<char *> envp = merged_environment(env);

    // Close-on-exec: no other child started meanwhile inherits these ends and
    // keeps this child's pipes open.
    int out[2] = {-1, -1}, in[2] = {-1, -1};
    // Standard output and standard error share one pipe, so with both read flags their output is
    // interleaved on one stream.
    bool reads = flags & (HV_PIPE_READ_STDOUT | HV_PIPE_READ_STDERR);
    bool writes = flags & HV_PIPE_WRITE_STDIN;
    if ((reads && pipe2(out, O_CLOEXEC) != 0) || (writes && pipe2(in, O_CLOEXEC) != 0)) {
        PROC_TOPIC(1, -1, "HvPopenEx_w_Env: pipe failed");
        close_pair(out);
        close_pair(in);
        return 0;
    }
    ProcLaunch launch;
    launch.path = path.c_str();
    launch.argv = args.argv.data();
    launch.envp = envp.data();
    launch.stdin_fd = in[0];
    launch.stdout_fd = (flags & HV_PIPE_READ_STDOUT) ? out[1] : -1;
    launch.stderr_fd = (flags & HV_PIPE_READ_STDERR) ? out[1] : -1;
    launch.close_stdout = flags & HV_PIPE_CLOSE_STDOUT;
    launch.close_stderr = flags & HV_PIPE_CLOSE_STDERR;
    launch.close_fds = flags & HV_PIPE_CLOSE_FDS;
    launch.max_fd = sysconf(_SC_OPEN_MAX);
    // The child writes this message to its standard error, which may be the read pipe, when exec
    // or an earlier step fails.
    launch.failure = std::string(line) + ": cannot be run\n";
    pid_t child = hv_fork();
    if (child < 0) {
        PROC_TOPIC(1, -1, "HvPopenEx_w_Env: fork failed");
        close_pair(out);
        close_pair(in);
        return 0;
    }
    if (child == 0)
        proc__run_child(launch);
    // The parent must drop the child's ends. Otherwise reads never see end of file after the child
    // exits, and the child never sees end of file on its input.
    if (out[1] >= 0)
        close(out[1]);
    if (in[0] >= 0)
        close(in[0]);
    auto *h = static_cast<HvPipe *>(calloc(1, sizeof(HvPipe)));
    FILE *r = reads ? fdopen(out[0], "r") : nullptr;
    FILE *w = writes ? fdopen(in[1], "w") : nullptr;
    // On any failure here, each descriptor is closed exactly once: fclose for those already
    // wrapped in a stream, close for the rest.
    if (h == nullptr || (reads && r == nullptr) || (writes && w == nullptr)) {
        if (r != nullptr)
            fclose(r);
        else if (out[0] >= 0)
            close(out[0]);
        if (w != nullptr)
            fclose(w);
        else if (in[1] >= 0)
            close(in[1]);
        free(h);
        PROC_TOPIC(1, -1, "HvPopenEx_w_Env: cannot make the pipe handle");
        // Nobody will wait for this child: it is ended and reaped here.
        kill(child, SIGKILL);
        proc__waitpid(child, nullptr, 0);
        return 0;
    }
    h->pid = child;
    h->read = r;
    h->write = w;
    h->flags = flags;
    *handle = h;
    if (pid != nullptr)
        *pid = child;
    return 1;
}

int HvPopenEx(HvPipe **handle, const char *line, pid_t *pid, int flags)
{
    return HvPopenEx_w_Env(handle, line, pid, flags, nullptr);
}

int HvPopen(HvPipe **handle, const char *line, pid_t *pid)
{
    return HvPopenEx(handle, line, pid, HV_PIPE_READ_STDOUT | HV_PIPE_READ_STDERR);
}

int HvPread(HvPipe *handle, void *buf, int length, int *count)
{
    if (handle == nullptr || handle->read == nullptr || buf == nullptr || length < 0)
        return 0;
    // fread blocks until length bytes arrive, end of file is reached or an error occurs. The
    // result is 1 whenever at least one byte was read, and 0 at end of file.
    size_t n = fread(buf, 1, static_cast<size_t>(length), handle->read);
    if (count != nullptr)
        *count = static_cast<int>(n);
    return n > 0 ? 1 : 0;
}

int HvPwrite(HvPipe *handle, const void *buf, int length, int *count)
{
    if (handle == nullptr || handle->write == nullptr || buf == nullptr || length < 0)
        return 0;
    size_t n = fwrite(buf, 1, static_cast<size_t>(length), handle->write);
    // Flushing at once lets the child see the data without waiting for the buffer to fill.
    fflush(handle->write);
    if (count != nullptr)
        *count = static_cast<int>(n);
    return n > 0 ? 1 : 0;
}

int HvPgetline(HvPipe *handle, char *buf, int size, int *count)
{
    if (handle == nullptr || buf == nullptr || count == nullptr || size < 1) {
        PROC_TOPIC(1, 0, "HvPgetline: invalid argument(s) h=%p buf=%p nread=%p", static_cast<void *>(handle),
                   static_cast<void *>(buf), static_cast<void *>(count));
        return 0;
    }
    // fgets keeps the newline and stores at most size-1 characters. count is measured with strlen,
    // so an embedded zero byte shortens it.
    if (handle->read == nullptr || fgets(buf, size, handle->read) == nullptr)
        return 0;
    *count = static_cast<int>(strlen(buf));
    return 1;
}

int HvPcloseDir(HvPipe *handle, int directions)
{
    if (handle == nullptr)
        return 0;
    // Any read bit closes the single read stream that serves both standard output and standard
    // error.
    if ((directions & (HV_PIPE_READ_STDOUT | HV_PIPE_READ_STDERR)) && handle->read != nullptr) {
        fclose(handle->read);
        handle->read = nullptr;
        handle->flags &= ~(HV_PIPE_READ_STDOUT | HV_PIPE_READ_STDERR);
    }
    // Closing the write end gives the child end of file on its standard input.
    if ((directions & HV_PIPE_WRITE_STDIN) && handle->write != nullptr) {
        fclose(handle->write);
        handle->write = nullptr;
        handle->flags &= ~HV_PIPE_WRITE_STDIN;
    }
    return 1;
}

int HvPcloseEx(HvPipe *handle, int *exception, int *code)
{
    if (handle == nullptr)
        return 0;
    // The streams are closed before the wait. A child blocked writing to a full pipe, or reading
    // input, could otherwise never end and the wait would hang.
    HvPcloseDir(handle, HV_PIPE_READ_STDOUT | HV_PIPE_READ_STDERR | HV_PIPE_WRITE_STDIN);
    int rc = HvProcessWaitEx(handle->pid, exception, code, 0);
    free(handle);
    // The result is 1 whenever a wait succeeded, even for an end by a signal, and exception tells
    // which end it was.
    return rc;
}

int HvPclose(HvPipe *handle, int *code)
{
    if (handle == nullptr)
        return 0;
    HvPcloseDir(handle, HV_PIPE_READ_STDOUT | HV_PIPE_READ_STDERR | HV_PIPE_WRITE_STDIN);
    // HvProcessWait gives 1 only for a normal end.
    int rc = HvProcessWait(handle->pid, code, 0);
    free(handle);
    return rc;
}
