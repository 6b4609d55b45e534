// A fresh directory for one test under the temporary directory (TMPDIR,
// else /tmp), removed with its contents when the object goes, or at the
// latest when the process that made it exits: a fixture made once per
// process and never destroyed (a static pointer, a SetUpTestSuite without
// a TearDownTestSuite), a fuzz target's scratch, loses its directory then
// too. Only the process that made a directory removes it, so a forked
// child that ends through exit() or destroys a copy of the object leaves
// its parent's directories alone. A process killed before its exit leaves
// its directories; the test command's own TMPDIR catches those.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

// Removes a directory and everything below it, directories a test closed
// (mode 0500, 0000) included, which a user other than root cannot empty
// until they are opened again.
inline void temp_dir_remove(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec)
        return;
    chmod(path.c_str(), 0700);
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path, ec);
}

// The directories of live TempDirs, each with the process that made it;
// what is left at exit goes then. Never destroyed, so that it outlives
// every static object that holds a TempDir.
struct TempDirsLive {
    std::mutex mutex;
    std::map<std::string, pid_t> made_by;

    static TempDirsLive &get()
    {
        static TempDirsLive *live = [] {
            auto *made = new TempDirsLive;
            std::atexit(remove_left);
            return made;
        }();
        return *live;
    }
    static void remove_left()
    {
        TempDirsLive &live = get();
        std::lock_guard<std::mutex> hold(live.mutex);
        for (const auto &[path, pid] : live.made_by)
            if (pid == getpid())
                temp_dir_remove(path);
        live.made_by.clear();
    }
};

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nexal_test_XXXXXX").string();
        // Without a directory the test cannot go on: its files would land
        // elsewhere. The exception fails the test with this text.
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary directory from " + tmpl + ": " +
                                     std::strerror(errno));
        path_ = tmpl;
        TempDirsLive &live = TempDirsLive::get();
        std::lock_guard<std::mutex> hold(live.mutex);
        live.made_by[path_] = getpid();
    }
    ~TempDir()
    {
        TempDirsLive &live = TempDirsLive::get();
        std::lock_guard<std::mutex> hold(live.mutex);
        const auto found = live.made_by.find(path_);
        if (found == live.made_by.end() || found->second != getpid())
            return;
        live.made_by.erase(found);
        temp_dir_remove(path_);
    }
    // A moved-from TempDir holds no directory; the one moved to removes it.
    TempDir(TempDir &&other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes content to the named file in the directory; its path.
    std::string write(const std::string &name, const std::string &content) const
    {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::string path_;
};
