// The texts of field values, by LEA value type, through a session's
// dictionaries.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/util/timeutil.h"
#include "lea/client/lea_client_harness.h"

namespace {

class ResolveTest : public LeaTest {
protected:
    // Each test starts with dictionaries 0 to 8 already fed to the session, and the cases below
    // name them by id. The zone and the full-date setting are saved first so that TearDown can put
    // them back.
    void SetUp() override
    {
        LeaTest::SetUp();
        saved_fulldate_ = log_fulldate;
        const char *tz = getenv("TZ");
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        // The time case turns 1704164645 into " 2Jan2024  3:04:05". Fixing the zone to UTC before
        // tzset keeps that text the same whatever zone the host runs in.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(feed_dict(client, 0, 9, 1, {{"time", 0}, {"action", 1}, {"orig", 2}, {"src", 3}}), 0);
        ASSERT_EQ(feed_dict(client, 1, 1, 0, {{"accept"}, {"drop"}, {"reject"}}), 0);
        ASSERT_EQ(feed_dict(client, 2, 2, 0, {{"lo"}, {"eth0"}}), 0);
        ASSERT_EQ(feed_dict(client, 3, 6, 0, {{"zero", 0}, {"one", 1}}), 0);
        // The port values are stored through htons because port fields hold network order. The
        // port() helper converts the same way, so port 80 in a field matches the "http" entry
        // here.
        ASSERT_EQ(feed_dict(client, 4, 10, 1, {{"http", htons(80)}, {"https", htons(443)}}), 0);
        // The mask cases use this dictionary. Mask 0b1010 sets bits 1 and 3, whose names are "a"
        // and "b", and gives "a,b". Mask 0 resolves to "<invalid>", and so does mask 0b0100, whose
        // only bit names the empty entry 2.
        ASSERT_EQ(feed_dict(client, 5, 15, 0, {{""}, {"a"}, {""}, {"b"}}), 0);
        // The address is kept in network order, as address() stores it. So 0x0A000001 looked up
        // with this dictionary resolves to "gw".
        ASSERT_EQ(feed_dict(client, 6, 8, 0, {{"gw", htonl(0x0A000001)}}), 0);
        ASSERT_EQ(feed_dict(client, 7, 4, 0, {{"zero"}, {"one"}, {"two"}}), 0);
        ASSERT_EQ(feed_dict(client, 8, 3, 0, {{"low"}}), 0);
    }
    // A resolved time value switches log_fulldate to 1, so it is put back here. TZ is restored
    // only if it existed before and is removed otherwise, so a later test sees the host's zone
    // unchanged.
    void TearDown() override
    {
        log_fulldate = saved_fulldate_;
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        LeaTest::TearDown();
    }

    ClientHarness client;

private:
    int saved_fulldate_ = 0;
    std::string saved_tz_;
    bool had_tz_ = false;
};

// Builds a zeroed field with its attribute, value type and dictionary set. A dict of -1 is used
// throughout for a field with no dictionary.
lea_record_field field(int type, int attr, int dict)
{
    lea_record_field f{};
    f.attr_id = attr;
    f.value_type = type;
    f.dict_id = dict;
    return f;
}

lea_record_field integer(int type, int dict, int32_t v, int attr = 1)
{
    lea_record_field f = field(type, attr, dict);
    f.value.i32 = v;
    return f;
}

lea_record_field byte(int type, int dict, uint8_t v)
{
    lea_record_field f = field(type, 1, dict);
    f.value.byte = v;
    return f;
}

lea_record_field address(int attr, int dict, uint32_t host_order)
{
    lea_record_field f = field(8, attr, dict);
    f.value.addr = htonl(host_order);
    return f;
}

// The port is given in host order and stored in network order, so the value 443 goes in as the
// bytes 01 BB.
lea_record_field port(int type, int dict, uint16_t host_order)
{
    lea_record_field f = field(type, 1, dict);
    f.value.port = htons(host_order);
    return f;
}

// The field's text by the sized form, which must be the plain form's text
// with its length; a text value may be given in place, the rest come from
// the session's buffer.
std::string text_of(ClientHarness &client, const lea_record_field &f)
{
    // The length starts at a value the call must overwrite. In the null case, the check that it
    // became 0 then proves the sized form cleared it.
    size_t length = 99;
    const char *text = lea_resolve_field_sized(&client.session, f, &length);
    const char *plain = lea_resolve_field(&client.session, f);
    if (!text) {
        EXPECT_EQ(plain, nullptr);
        EXPECT_EQ(length, 0u);
        return "(null)";
    }
    // A successful text is either the same pointer as the plain form's result (the session
    // buffer), or, for a value type 14 field, the field's own text handed back unchanged.
    EXPECT_TRUE(text == plain || (f.value_type == 14 && text == f.value.text));
    EXPECT_EQ(std::string(text, length), plain);
    return std::string(text, length);
}

TEST_F(ResolveTest, EveryValueTypeHasItsText)
{
    // The UUID prints as four 8-digit hex words, so {1, 2, 3, 255} gives
    // "<00000001,00000002,00000003,000000ff>".
    static const nexal_uuid uuid = {{1, 2, 3, 255}};
    lea_record_field text = field(14, 1, -1);
    text.value.text = "hello";
    lea_record_field id = field(24, 1, -1);
    id.value.uuid = &uuid;
    lea_record_field v6 = field(25, 1, -1);
    // inet_pton fills the 16 bytes of value.bytes, and the case then expects the same compressed
    // text back.
    inet_pton(AF_INET6, "2001:db8::1", v6.value.bytes);
    lea_record_field u16 = field(17, 1, -1);
    u16.value.u16 = 65535;
    struct Case {
        lea_record_field field;
        const char *text;
    } cases[] = {
        {integer(1, 1, 0), "accept"},
        {integer(1, 1, 7), "7"},
        {integer(1, -1, 1), "1"},
        {integer(2, 2, 1), "eth0"},
        {integer(2, 2, 64), "bad interface number 64"},
        {integer(2, 2, 10), "10"},
        {integer(2, -1, 70), "70"},
        {integer(3, 8, 0), "low"},
        {integer(3, 8, -1), "-1"},
        {integer(4, 7, -2), "two"},
        {integer(4, 7, 2), "2"},
        {integer(4, 7, INT32_MIN), "-2147483648"},
        {integer(5, 1, 2), "2"},
        {byte(6, 3, 1), "one"},
        {byte(6, 3, 200), "200"},
        {byte(7, -1, 6), "tcp"},
        {byte(7, -1, 17), "udp"},
        {byte(7, -1, 1), "icmp"},
        {byte(7, 1, 50), "50"},
        {address(2, 6, 0), "localhost"},
        {address(3, 6, 0), "0.0.0.0"},
        {address(3, 6, 0x0A000001), "gw"},
        {address(3, 6, 0xC0000207), "192.0.2.7"},
        {address(3, -1, 0x0A000001), "10.0.0.1"},
        {integer(9, 5, 1), "action"},
        {integer(9, -1, 1), "1"},
        {integer(9, 5, 0), "0"},
        {integer(9, 5, -1), "4294967295"},
        {port(10, 4, 80), "http"},
        {port(11, 4, 443), "https"},
        {port(10, 4, 0), "Unknown"},
        {port(10, 4, 8080), "8080"},
        {port(10, -1, 80), "80"},
        {integer(12, -1, 255), "ff"},
        {integer(12, -1, -1), "ffffffff"},
        {integer(13, -1, 1704164645), " 2Jan2024  3:04:05"},
        {text, "hello"},
        {integer(15, 5, 0b1010), "a,b"},
        {integer(15, 5, 0), "<invalid>"},
        {integer(15, 5, 0b0100), "<invalid>"},
        {integer(15, -1, -10), "-10"},
        {integer(15, 40, 10), "10"},
        {integer(16, -1, 90061), "25:01:01"},
        {integer(16, -1, 59), "0:00:59"},
        {integer(16, -1, -3605), "-1:00:-5"},
        {u16, "65535"},
        {id, "<00000001,00000002,00000003,000000ff>"},
        {v6, "2001:db8::1"},
    };
    // A failure prints the type, the dictionary and the value read as a 32-bit integer, so that
    // the failing case can be found.
    for (const Case &c : cases)
        EXPECT_EQ(text_of(client, c.field), c.text)
            << "type " << c.field.value_type << " dict " << c.field.dict_id << " value " << c.field.value.i32;
    EXPECT_EQ(log_fulldate, 1) << "a time switches the formatter to full dates";
}

TEST_F(ResolveTest, TypesWithoutATextFormGiveNull)
{
    lea_record_field f = field(0, 1, -1);
    // Each type in this list, including the negative one, has no text form. The value is set to a
    // text each time so that the null result cannot come from an empty value.
    for (int type : {0, 18, 20, 23, 26, -3}) {
        f.value_type = type;
        f.value.text = "x";
        EXPECT_EQ(lea_resolve_field(&client.session, f), nullptr) << type;
    }
    EXPECT_TRUE(logged("lea_resolve_field: unable to find a suitable resolution"));
    // A value type 24 field whose uuid pointer is left null by the zeroed initializer.
    lea_record_field no_uuid = field(24, 1, -1);
    EXPECT_EQ(lea_resolve_field(&client.session, no_uuid), nullptr);
    EXPECT_TRUE(logged("resolve_uuid: uuid is invalid"));
}

TEST_F(ResolveTest, LongTextsAreCutToTheBuffer)
{
    // The text is longer than the buffer. Both the plain and the sized form cut it to 16383
    // characters.
    std::string longer(20000, 't');
    lea_record_field f = field(14, 1, -1);
    f.value.text = longer.c_str();
    EXPECT_EQ(strlen(lea_resolve_field(&client.session, f)), 16383u);
    EXPECT_EQ(text_of(client, f).size(), 16383u);

    // Thirty-two names of 1000 characters cannot all stand in the buffer: the
    // list stops with "..." at the last one that fits with its comma.
    std::vector<DictEntrySpec> names;
    // Every name is 1000 characters long. Mask -1 sets all 32 bits, so all 32 names are asked for.
    // Only 16 names with their commas fit: 16 × 1001 = 16016, and then "..." brings it to 16019.
    for (int i = 0; i < 32; ++i)
        names.push_back({std::string(1000, static_cast<char>('a' + i % 26))});
    ASSERT_EQ(feed_dict(client, 9, 15, 0, names), 0);
    std::string text = text_of(client, integer(15, 9, -1));
    EXPECT_TRUE(logged("resolve_ufp_mask : buffer too short"));
    ASSERT_EQ(text.size(), 16 * 1001 + 3u);
    EXPECT_EQ(text.substr(text.size() - 4), ",...");

    // A name that fills the buffer up to the mark leaves no room for its
    // comma and the "...", so it is not taken.
    ASSERT_EQ(feed_dict(client, 10, 15, 0, {{std::string(16380, 'n')}, {"x"}}), 0);
    // With mask 0b11 the 16380-character name comes first. The name, its comma and "..." need
    // 16384 characters, which is more than the 16383 that fit, so only "..." is left.
    EXPECT_EQ(text_of(client, integer(15, 10, 0b11)), "...");
}

TEST_F(ResolveTest, HighMaskBitsAreCountedIn64Bits)
{
    // Bit 31 alone: its name, and no phantom bits 32 positions further on.
    std::vector<DictEntrySpec> names;
    // The dictionary has 100 names, so an index computed 32 positions too high would still find a
    // name and show up in the text.
    for (int i = 0; i < 100; ++i)
        names.push_back({"b" + std::to_string(i)});
    ASSERT_EQ(feed_dict(client, 9, 15, 0, names), 0);
    EXPECT_EQ(text_of(client, integer(15, 9, INT32_MIN)), "b31");
    EXPECT_EQ(text_of(client, integer(15, 9, INT32_MIN | 1)), "b0,b31");
    // get_index_of_mask returns the index of a set bit and clears it in place. Here 0x80000000
    // gives 31 and leaves 0, and an empty mask gives -1.
    uint32_t mask = 0x80000000u;
    EXPECT_EQ(get_index_of_mask(&mask), 31);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(get_index_of_mask(&mask), -1);
}

} // namespace
