#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace Tarnwick {

// The fixed slots of the syslog line; any other field is appended.
enum class Slot : int8_t {
    None = -1,
    Time,
    Action,
    Orig,
    Src,
    Dst,
    Proto,
    Service,
    SPort,
    Product,
    Rule,
    Count,
};

// What a field's name stands for in the line, worked out once per name.
struct FieldKey {
    std::string_view name;
    Slot slot = Slot::None;
    // The name's place among the names of one table in ascending byte order
    // (equal names share it); meaningful only with that table.
    uint32_t rank = 0;
    const void *table = nullptr; // null: the key has no rank
    // The name's bytes stay as they are for as long as a record holds their
    // storage (Record::Keep), so a record takes the name without a copy.
    bool lasting = false;
};

// One log record as named texts, and its syslog line.
class Record {
public:
    Record() = default;
    virtual ~Record() = default;

    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // The key of a name, without a rank.
    static FieldKey KeyOf(std::string_view name);

    // Stores the field unless the name is already present: the first text of
    // a name stays.
    void SetField(std::string_view name, std::string_view text) { SetField(KeyOf(name), text); }
    void SetField(const FieldKey &key, std::string_view text);
    // Holds the storage of the names of lasting keys for the record's life.
    void Keep(std::shared_ptr<const void> names) { names_ = std::move(names); }
    // Room for this many appended fields without growing.
    void Reserve(size_t fields);
    // Writes the syslog line into buffer, at most size bytes with the
    // terminating zero. Returns false when the line had to be cut. length,
    // when given, receives the bytes written before the zero byte, so a
    // caller need not count them again.
    bool ToString(size_t size, char *buffer, size_t *length = nullptr) const;

    // Records are made and deleted one after the other, one per LEA record:
    // the block of the last one deleted serves the next.
    static void *operator new(size_t size);
    static void operator delete(void *block, size_t size);

protected:
    // What goes before the action's text.
    virtual std::string_view ActionPrefix() const { return {}; }

private:
    struct Extra {
        std::string_view name;
        std::string_view text;
        // The key's rank in the upper half, the arrival below.
        uint64_t order;
    };

    // A copy of prefix and text in the record's memory, with a zero byte
    // after it.
    std::string_view Copy(std::string_view prefix, std::string_view text);
    // A copy of text in the record's memory, without the zero byte.
    std::string_view CopyItem(std::string_view text);
    // Puts the appended fields in the line's order; true when two neighbours
    // of equal name are to be told apart by rank, false by name.
    bool SortExtras() const;
    // Moves the appended fields to a place with room for at least this many.
    void MoveExtras(size_t room);

    // Room for text bytes, from the record's own text block while it lasts.
    char *TextRoom(size_t size)
    {
        if (size <= textLeft_) {
            char *room = textNext_;
            textNext_ += size;
            textLeft_ -= size;
            return room;
        }
        return MoreTextRoom(size);
    }
    // The same once the text block is used up: from the record's other
    // memory. Kept out of line, so the common path stays small.
    char *MoreTextRoom(size_t size);

    // The texts and the appended fields live in the record's own blocks,
    // which hold a record of a few dozen fields; a larger one takes the rest
    // from the heap. Texts are cut from their block by a plain bump of a
    // pointer.
    std::array<char, 4096> texts_;
    char *textNext_ = texts_.data();
    size_t textLeft_ = texts_.size();
    std::array<std::byte, 6144> arena_;
    std::pmr::monotonic_buffer_resource memory_{arena_.data(), arena_.size()};
    std::array<std::string_view, static_cast<size_t>(Slot::Count)> slots_{};
    std::array<bool, static_cast<size_t>(Slot::Count)> filled_{};
    // In arrival order until the line is written, then in the line's order;
    // cut from the record's memory, moved to a larger place when full.
    Extra *extras_ = nullptr;
    uint32_t extraCount_ = 0;
    uint32_t extraRoom_ = 0;
    // The table whose ranks every appended field carries; null when one
    // carried none or the fields came from different tables.
    const void *rankTable_ = nullptr;
    // Whether the appended fields are known to be in ascending order.
    mutable bool inOrder_ = true;
    uint64_t maxOrder_ = 0;
    std::shared_ptr<const void> names_;
};

} // namespace Tarnwick
