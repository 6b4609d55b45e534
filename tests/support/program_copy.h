// A program of the build, copied where another user can run it. A test run
// as root hands some programs to an unprivileged user; that user cannot
// reach the build tree when a directory above it is closed to others (a
// clone in root's home, mode 0700), and exec fails. The copy lives in a
// scratch directory under the temporary directory that every user may
// search, with the shared libraries the program loads that the user could
// not read (none when the program links only the system's).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/user_access.h"

// The shared libraries the dynamic linker loads for binary, by path, as
// ldd lists them ("name => /path (address)" or "/path (address)").
inline std::vector<std::string> SharedLibraries(const std::string &binary)
{
    std::vector<std::string> libraries;
    std::istringstream lines(command_output("ldd '" + binary + "' 2>/dev/null"));
    const std::regex loaded(R"(^\s*(?:\S+ => )?(/\S+) \(0x[0-9a-f]+\)$)");
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, loaded))
            libraries.push_back(match[1]);
    }
    return libraries;
}

class ProgramCopy {
public:
    // Copies binary (under its own name) and the libraries of it that user
    // cannot read. Throws, failing the test, when a copy cannot be made.
    ProgramCopy(const std::string &binary, uid_t user)
    {
        namespace fs = std::filesystem;
        const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(dir_.path(), open);
        path_ = dir_.file(fs::path(binary).filename());
        fs::copy_file(binary, path_);
        fs::permissions(path_, open);
        for (const std::string &library : SharedLibraries(binary)) {
            if (UserCanRead(user, library))
                continue;
            const std::string copy = dir_.file(fs::path(library).filename());
            fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
            fs::permissions(copy, open);
            environment_ = {"LD_LIBRARY_PATH=" + dir_.path()};
        }
        // A directory above the scratch one (TMPDIR under a home directory)
        // stops the user as a closed build tree would; the text says which.
        if (!UserCanRead(user, path_)) {
            const std::string closed = UserCannotReach(user, path_);
            throw std::runtime_error("user " + std::to_string(user) + " cannot read the copy " + path_ +
                                     (closed.empty() ? "" : "; " + closed));
        }
    }
    const std::string &path() const { return path_; }
    // What the program's environment needs for the libraries copied (the
    // directory in LD_LIBRARY_PATH); empty when none was.
    const std::vector<std::string> &environment() const { return environment_; }

private:
    TempDir dir_;
    std::string path_;
    std::vector<std::string> environment_;
};
