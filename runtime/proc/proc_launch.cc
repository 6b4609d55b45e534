#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "runtime/proc/internal/proc_launch.h"

const char *proc__drop_account = "nobody";

void proc__find_account(ProcLaunch *launch)
{
    struct passwd pw;
    struct passwd *found = nullptr;
    char buf[4096];
    if (getpwnam_r(proc__drop_account, &pw, buf, sizeof buf, &found) == 0 && found != nullptr) {
        launch->have_account = true;
        launch->uid = found->pw_uid;
        launch->gid = found->pw_gid;
    }
}

pid_t proc__waitpid(pid_t pid, int *status, int options)
{
    pid_t rc;
    do {
        rc = waitpid(pid, status, options);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Everything below runs in the child between fork and exec.

[[noreturn]] static void fail(const ProcLaunch &launch)
{
    if (!launch.failure.empty()) {
        ssize_t ignored = write(STDERR_FILENO, launch.failure.data(), launch.failure.size());
        (void)ignored;
    }
    _exit(255);
}

// Makes fd the standard descriptor target, open across the exec.
static bool move_to(int fd, int target)
{
    if (fd < 0)
        return true;
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// A source that is itself a standard descriptor is first moved above them,
// so that placing one stream never overwrites another.
static int above_standard(int fd)
{
    return fd >= 0 && fd <= STDERR_FILENO ? fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : fd;
}

static void close_from_3(long max_fd)
{
    if (close_range(3, ~0U, 0) == 0)
        return;
    for (long fd = 3; fd < max_fd; ++fd)
        close(static_cast<int>(fd));
}

[[noreturn]] void proc__run_child(const ProcLaunch &launch)
{
    if (launch.detach) {
        pid_t pid = fork();
        if (pid < 0)
            _exit(255);
        if (pid > 0)
            _exit(0);
    }
    int in = above_standard(launch.stdin_fd);
    int out = above_standard(launch.stdout_fd);
    int err = above_standard(launch.stderr_fd);
    if (!move_to(in, STDIN_FILENO) || !move_to(out, STDOUT_FILENO) || !move_to(err, STDERR_FILENO))
        fail(launch);
    if (launch.null_output) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO)
                close(null);
        }
    }
    if (launch.close_stdout)
        close(STDOUT_FILENO);
    if (launch.close_stderr)
        close(STDERR_FILENO);
    if (launch.close_fds)
        close_from_3(launch.max_fd);
    if (launch.new_session)
        setsid();
    // A drop that cannot be made ends the child: it never runs with the
    // rights it was meant to give up.
    if (launch.drop) {
        if (!launch.have_account || (geteuid() == 0 && setgroups(0, nullptr) != 0) ||
            setgid(launch.gid) != 0 || setuid(launch.uid) != 0)
            fail(launch);
    }
    execve(launch.path, launch.argv, launch.envp);
    fail(launch);
}
