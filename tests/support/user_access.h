// What another user may reach, checked as that user. A test run as root
// hands files and programs to an unprivileged user; that user reaches them
// only when every directory above them lets it search, which root's own
// access says nothing of. A test that fails for that reason says which
// directory stops the user, rather than fail without one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <system_error>
#include <vector>

// The exit status (0 to 125) of check run in a child process as user, with
// the group of the same number and no others; -1 when the child cannot
// become the user or does not exit. check makes only system calls: the
// test may run threads.
inline int StatusAsUser(uid_t user, const std::function<int()> &check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(126);
        _exit(check());
    }
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 125)
        return -1;
    return WEXITSTATUS(status);
}

// Whether user may read path, every directory above it included.
inline bool UserCanRead(uid_t user, const std::string &path)
{
    return StatusAsUser(user, [&] { return access(path.c_str(), R_OK) == 0 ? 0 : 1; }) == 0;
}

// Why user cannot reach path (absolute): the first directory on its way,
// from the root down and path itself when it is a directory, that the user
// may not search, with its owner and mode, and what to do; empty when the
// user may search them all.
inline std::string UserCannotReach(uid_t user, const std::string &path)
{
    namespace fs = std::filesystem;
    std::vector<std::string> way;
    fs::path prefix;
    const fs::path target(path);
    std::error_code error;
    for (const fs::path &part : fs::is_directory(target, error) ? target : target.parent_path()) {
        prefix /= part;
        way.push_back(prefix.string());
    }
    // The child names the directory by its place on the way in its exit
    // status, which holds up to 125: deeper directories go unchecked.
    const int closed = StatusAsUser(user, [&] {
        for (size_t i = 0; i < way.size() && i < 125; ++i) {
            if (access(way[i].c_str(), X_OK) != 0)
                return static_cast<int>(i) + 1;
        }
        return 0;
    });
    const std::string who = "user " + std::to_string(user);
    if (closed < 0)
        return "cannot check the way to " + path + " as " + who + ": the child could not become the user";
    if (closed == 0)
        return "";
    const std::string &directory = way[static_cast<size_t>(closed) - 1];
    std::string owner;
    struct stat st {};
    if (stat(directory.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        owner = " (owner uid " + std::to_string(st.st_uid) + ", mode " + mode + ")";
    }
    return who + " cannot search the directory " + directory + owner + " on the way to " + path +
           ": give the tests a TMPDIR every user can search (scripts/test.sh finds one)";
}
