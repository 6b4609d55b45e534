#pragma once

#include "app/config/NEXALConfigFile.h"
#include "app/engine/TarnwickEngine.h"
#include "app/support/fake_nexal_library.h"
#include "app/support/syslog_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// An argument vector that getopt may permute.
class Argv {
public:
    Argv(std::initializer_list<std::string> arguments) : Argv(std::vector<std::string>(arguments)) {}
    explicit Argv(std::vector<std::string> arguments) : storage_(std::move(arguments))
    {
        for (auto &argument : storage_)
            pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
    }

    int Count() const { return static_cast<int>(storage_.size()); }
    char **Vector() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char *> pointers_;
};

// The lines that name a log server, which every configuration must; put
// after a test's own lines, whose keys then win.
inline const char logServerLines[] = "nexal_ip=192.0.2.1\nnexal_port=18184\n";

// A test's own lines, then those of logServerLines whose key they do not
// set: the daemon warns of a key given on two lines, which such a test does
// not look for.
inline std::string WithLogServer(const std::string &configLines)
{
    std::string config = configLines;
    std::istringstream server(logServerLines);
    for (std::string line; std::getline(server, line);) {
        const std::string key = line.substr(0, line.find('='));
        bool set = false;
        std::istringstream own(configLines);
        for (std::string ownLine; !set && std::getline(own, ownLine);)
            set = Tarnwick::NEXALConfigFile::strip(ownLine.substr(0, ownLine.find('='))) == key;
        if (!set)
            config += line + "\n";
    }
    return config;
}

// Runs each test over the fake library with fresh singletons and an empty
// syslog capture.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarnwick::NexalLibrary::Install(&library);
        CapturedSyslogMessages().clear();
    }

    void TearDown() override
    {
        Tarnwick::TarnwickEngine::Shutdown();
        Tarnwick::NexalLibrary::Install(nullptr);
    }

    // Initialises the engine over the fake library with a configuration
    // file of the given lines (and the log server's) and the given extra
    // options.
    void InitializeEngine(const std::string &configLines, std::initializer_list<std::string> options = {})
    {
        const std::string file = dir.write("t.conf", WithLogServer(configLines));
        std::vector<std::string> arguments{"tarnwick2syslog", "-s", file};
        arguments.insert(arguments.end(), options);
        std::vector<char *> pointers;
        for (auto &argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        Tarnwick::TarnwickEngine::Instance()->Initialize(static_cast<int>(arguments.size()), pointers.data());
    }

    FakeNexalLibrary library;
    TempDir dir;
};
