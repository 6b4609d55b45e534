#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace Tarnwick {

// One log record as named texts, and its syslog line.
class Record {
public:
    virtual ~Record() = default;

    // Stores the field unless the name is already present: the first text of
    // a name stays.
    virtual void SetField(const std::string &name, const std::string &text);
    // Writes the syslog line into buffer, at most size bytes with the
    // terminating zero. Returns false when the line had to be cut.
    virtual bool ToString(size_t size, char *buffer) const;

protected:
    std::map<std::string, std::string> fields_;
};

} // namespace Tarnwick
