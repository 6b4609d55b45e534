#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>

namespace Tarnwick {

// One log record as named texts, and its syslog line.
class Record {
public:
    Record() = default;
    virtual ~Record() = default;

    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // Stores the field unless the name is already present: the first text of
    // a name stays.
    virtual void SetField(std::string_view name, std::string_view text);
    // Writes the syslog line into buffer, at most size bytes with the
    // terminating zero. Returns false when the line had to be cut.
    virtual bool ToString(size_t size, char *buffer) const;

    // Records are made and deleted one after the other, one per LEA record:
    // the block of the last one deleted serves the next.
    static void *operator new(size_t size);
    static void operator delete(void *block, size_t size);

protected:
    // Stores prefix and text as the field's text unless the name is present.
    void Store(std::string_view name, std::string_view prefix, std::string_view text);

private:
    // The fields live in the record's own arena, which holds a record of a
    // few dozen fields; a larger one takes the rest from the heap.
    std::array<std::byte, 6144> arena_;
    std::pmr::monotonic_buffer_resource memory_{arena_.data(), arena_.size()};
    // By name in ascending byte order.
    std::pmr::map<std::pmr::string, std::pmr::string, std::less<>> fields_{&memory_};
};

} // namespace Tarnwick
