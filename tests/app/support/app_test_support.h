#pragma once

#include "app/engine/TarnwickEngine.h"
#include "app/support/fake_nexal_library.h"
#include "app/support/syslog_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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
        const std::string file = dir.write("t.conf", configLines + logServerLines);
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
