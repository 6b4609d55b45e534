#pragma once

#include <string>
#include <vector>

// Messages the code under test handed to syslog(3), with their priority.
struct CapturedSyslog {
    int priority;
    std::string message;
};

std::vector<CapturedSyslog> &CapturedSyslogMessages();

// The captured message texts only.
std::vector<std::string> CapturedSyslogTexts();
