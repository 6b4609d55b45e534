/*
 * Tests the SIC handle. It checks that a handle is created with or without its own name, and that
 * this name fills the ME host group and sets the policy's default DN. It covers reading a policy
 * file and what happens when that read fails. It checks that the attached datum is released on
 * destroy and that references held by connections keep a handle alive. Last come the
 * authentication method table, with its limit of thirty, its reserved and duplicate names and its
 * per-method opaques, and the recognition of local and empty SIC names. A Lines object collects
 * the messages the library logs while it is alive.
 */
#include "sic/handle/sic_handle.h"

#include <gtest/gtest.h>

#include <string>

#include "sic/handle/sic_auth_table.h"
#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_query.h"
#include "sic/policy/pm_rules.h"
#include "sic/sic_lines_test_support.h"
#include "sic/sic_own_name_test_support.h"
#include "support/temp_dir.h"

namespace {

// Lets unique_ptr call sic_destroy, so a handle is destroyed on every exit from a test, including
// a failed ASSERT.
struct HandleDeleter {
    void operator()(SicHandle *h) const { sic_destroy(h); }
};
using Handle = std::unique_ptr<SicHandle, HandleDeleter>;

// Names in the policy's "ME" host group, in order; empty when the group is not found, because the
// loop stops on a null list.
std::vector<std::string> me_names(SicHandle *handle)
{
    std::vector<std::string> out;
    const PMlist_t *me = pm__find_group(sic_get_policy(handle)->host_groups, "ME");
    for (int i = 0; me && i < me->count; ++i)
        out.push_back(pm__name(me, i));
    return out;
}

TEST(SicHandle, CreatedWithoutAName)
{
    Lines lines;
    Handle handle(sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(lines.has("sic_init: my sic name is unknown"));
    EXPECT_STREQ(sic_get_my_sic_name(handle.get()), "local_sic_name");
    EXPECT_EQ(me_names(handle.get()), (std::vector<std::string>{"local_sic_name", "127.0.0.1"}));
    EXPECT_EQ(sic_get_policy(handle.get())->default_dn, nullptr);
    EXPECT_NE(policy_conversion_plugins(handle.get()), nullptr);
    // A null handle gives a null name instead of failing.
    EXPECT_EQ(sic_get_my_sic_name(nullptr), nullptr);
}

TEST(SicHandle, OwnNameBecomesLocalNameAndDefaultDn)
{
    const char *groups[] = {"net_a", "net_b"};
    int user = 0;
    // fw1_name supplies "cn=fw1,o=acme"; the two groups go to ext_host_groups, and the user
    // pointer is stored as given.
    Handle handle(sic_init_ctx(fw1_name, nullptr, nullptr, groups, 2, &user));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->user, &user);
    EXPECT_STREQ(sic_get_my_sic_name(handle.get()), "cn=fw1,o=acme");
    // The own name is added after the two local entries, not in place of them.
    EXPECT_EQ(me_names(handle.get()),
              (std::vector<std::string>{"local_sic_name", "127.0.0.1", "cn=fw1,o=acme"}));
    // The default DN is the own name without its cn part: "cn=fw1,o=acme" gives "O=acme".
    EXPECT_STREQ(sic_get_policy(handle.get())->default_dn, "O=acme");
    EXPECT_EQ(sic_get_policy(handle.get())->ext_host_groups->count, 2);

    // Naming a handle after creation gives the same name and default DN as naming it at creation;
    // a null name function is refused with -1.
    Handle later(sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    ASSERT_EQ(sic_set_my_sic_name(later.get(), fw1_name), 0);
    EXPECT_STREQ(sic_get_my_sic_name(later.get()), "cn=fw1,o=acme");
    EXPECT_STREQ(sic_get_policy(later.get())->default_dn, "O=acme");
    EXPECT_EQ(sic_set_my_sic_name(later.get(), nullptr), -1);
    // With a count of 1, only "net_a" of the array is taken.
    ASSERT_EQ(sic_set_policy_groups(later.get(), groups, 1), 0);
    EXPECT_EQ(sic_get_policy(later.get())->ext_host_groups->count, 1);
}

TEST(SicHandle, PolicyFileAndItsFailure)
{
    TempDir dir;
    // A Format 2.0 file with one inbound rule yields one in_rule; a Format 1.0 file makes sic_init
    // return null and log the failure.
    std::string good = dir.write("good.C", "#!Format 2.0\n[Inbound rules]\nME ; ANY ; 18184 ; lea ; sslca\n");
    Handle handle(sic_init(nullptr, good.c_str(), nullptr, nullptr, 0, nullptr));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(sic_get_policy(handle.get())->in_rules->count, 1);

    Lines lines;
    std::string bad = dir.write("bad.C", "#!Format 1.0\n");
    EXPECT_EQ(sic_init(nullptr, bad.c_str(), nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(lines.has("sic_init: PM_policy_read failed"));
}

// The destructor gets only the datum, so the results are summed here; each test resets it first.
int destroyed;

void count_destroy(void *datum)
{
    destroyed += *static_cast<int *>(datum);
}

TEST(SicHandle, AttachedDatumReleasedOnDestroy)
{
    destroyed = 0;
    int datum = 5;
    SicHandle *handle = sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(handle, nullptr);
    // sic_destroy hands attached to attached_destr, which adds 5; sic_destroy(nullptr) must simply
    // return.
    handle->attached = &datum;
    handle->attached_destr = count_destroy;
    sic_destroy(handle);
    EXPECT_EQ(destroyed, 5);
    sic_destroy(nullptr);
}

// A connection's reference keeps the policy and the attached datum past
// the owner's destruction; the owner's datum is gone at once, and the last
// reference frees the rest exactly once.
TEST(SicHandle, HeldHandleOutlivesItsOwner)
{
    destroyed = 0;
    int datum = 1;
    int user = 0;
    SicHandle *handle = sic_init(fw1_name, nullptr, nullptr, nullptr, 0, &user);
    ASSERT_NE(handle, nullptr);
    handle->attached = &datum;
    handle->attached_destr = count_destroy;
    // The owner plus two holds make three references. sic_destroy drops the owner's, but destroyed
    // stays 0 and the policy can still be read; only the second release brings it to 1.
    ASSERT_EQ(sic_handle_hold(handle), handle);
    ASSERT_EQ(sic_handle_hold(handle), handle);
    sic_destroy(handle);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(handle->user, nullptr);
    EXPECT_STREQ(sic_get_policy(handle)->default_dn, "O=acme");
    sic_handle_release(handle);
    EXPECT_EQ(destroyed, 0);
    sic_handle_release(handle);
    EXPECT_EQ(destroyed, 1);
    // hold and release both accept null.
    EXPECT_EQ(sic_handle_hold(nullptr), nullptr);
    sic_handle_release(nullptr);
}

// Stub handlers: only their addresses matter, compared later with what the table returns.
int table_server_handler(FwConn *, void *, int)
{
    return 1;
}

int table_client_handler(FwConn *, void *, int)
{
    return 1;
}

void save_opaque(const char *, void *) {}

TEST(SicAuthTable, ThirtyMethodsAtMost)
{
    Lines lines;
    Handle handle(sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    // Before any method is added there is no table: the lookup returns null and logs, and the
    // opaque query returns -1 and sets both outputs to null, which is why they start non-null.
    EXPECT_EQ(sic_check_if_auth_exist(handle.get(), "none"), nullptr);
    EXPECT_TRUE(lines.has("auth_handlers is not initialized"));
    void *server = &lines;
    void *client = &lines;
    EXPECT_EQ(sic_get_auth_handler_opaque(handle.get(), "none", &server, &client), -1);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(client, nullptr);

    // A static array keeps each c_str() valid for the whole life of the handle.
    static std::string names[31];
    for (int i = 0; i < 30; ++i) {
        names[i] = "m" + std::to_string(i);
        ASSERT_EQ(sic_add_auth_handler(handle.get(), names[i].c_str(), table_server_handler,
                                       table_client_handler, nullptr, nullptr),
                  0);
    }
    names[30] = "m30";
    lines.clear();
    // The 31st method, "m30", is refused with a log line, and the count stays 30; index 29 is
    // valid, while indexes 30 and -1 give null.
    EXPECT_EQ(sic_add_auth_handler(handle.get(), names[30].c_str(), table_server_handler,
                                   table_client_handler, nullptr, nullptr),
              -1);
    EXPECT_TRUE(lines.has("sic_add_auth_handler: max auth handlers num exceeded"));
    EXPECT_EQ(sic_get_auth_handlers_num(handle.get()), 30);
    EXPECT_STREQ(sic_get_auth_handler_name(sic_get_auth_handler_by_index(handle.get(), 29)), "m29");
    EXPECT_EQ(sic_get_auth_handler_by_index(handle.get(), 30), nullptr);
    EXPECT_EQ(sic_get_auth_handler_by_index(handle.get(), -1), nullptr);
}

TEST(SicAuthTable, ReservedAndDuplicateNames)
{
    Lines lines;
    Handle handle(sic_init(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    int sslca_defs = 0;
    int other_defs = 0;
    ASSERT_EQ(sic_add_auth_handler(handle.get(), "sslca", table_server_handler, table_client_handler,
                                   &sslca_defs, &sslca_defs),
              0);
    lines.clear();
    // "local_ipcheck" is refused without any log line, unlike a duplicate; a second "sslca" is
    // refused even with null handlers, and so is a null name, which leaves one entry.
    EXPECT_EQ(sic_add_auth_handler(handle.get(), "local_ipcheck", table_server_handler, table_client_handler,
                                   nullptr, nullptr),
              -1);
    EXPECT_TRUE(lines.all().empty());
    EXPECT_EQ(sic_add_auth_handler(handle.get(), "sslca", nullptr, nullptr, &other_defs, &other_defs), -1);
    EXPECT_TRUE(lines.has("sic_add_auth_handler: auth handler sslca already exists"));
    EXPECT_EQ(sic_add_auth_handler(handle.get(), nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(sic_get_auth_handlers_num(handle.get()), 1);

    SicAuthHandler *slot = sic_get_auth_handler(handle.get(), "sslca");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(sic_get_auth_handler_server(slot), table_server_handler);
    EXPECT_EQ(sic_get_auth_handler_client(slot), table_client_handler);
    EXPECT_EQ(sic_get_auth_handler_server_opaque(slot), &sslca_defs);
    EXPECT_EQ(slot->save_opaque, nullptr);
    // Lookup is case-sensitive, and check_if_auth_exist returns the slot's own name pointer.
    EXPECT_EQ(sic_get_auth_handler(handle.get(), "SSLCA"), nullptr);
    EXPECT_EQ(sic_check_if_auth_exist(handle.get(), "sslca"), slot->name);

    // Sets both opaques at once, so the client's, first &sslca_defs, becomes null.
    sic_set_auth_handler_opaque(handle.get(), "sslca", &other_defs, nullptr);
    void *server = nullptr;
    void *client = &lines;
    EXPECT_EQ(sic_get_auth_handler_opaque(handle.get(), "sslca", &server, &client), 0);
    EXPECT_EQ(server, &other_defs);
    EXPECT_EQ(client, nullptr);
    sic_set_auth_handler_save_opaque(slot, save_opaque);
    sic_set_auth_handler_client_opaque(slot, &sslca_defs);
    EXPECT_EQ(slot->save_opaque, save_opaque);
    EXPECT_EQ(sic_get_auth_handler_client_opaque(slot), &sslca_defs);
    EXPECT_EQ(sic_get_auth_handler_name(nullptr), nullptr);
    EXPECT_EQ(sic_get_auth_handler_server(nullptr), nullptr);
}

TEST(SicAuthTable, FreeMethodsArrayStopsAtTheFirstNull)
{
    // calloc leaves entries 2 and 3 null, so freeing stops after "fwn1"; a null array with a count
    // of 3 is accepted.
    auto **methods = static_cast<char **>(calloc(4, sizeof(char *)));
    methods[0] = strdup("sslca");
    methods[1] = strdup("fwn1");
    free_methods_array(methods, 4);
    free_methods_array(nullptr, 3);
}

// The local name, alone or with a context number after it, and nothing
// else: a peer's name that merely begins with it is not local.
TEST(SicLocalName, AloneOrFollowedByDigits)
{
    // Only the exact name, or the name followed by nothing but digits, counts; changed case,
    // truncation, any other suffix, empty and null do not.
    struct {
        const char *text;
        int local;
    } cases[] = {
        {"local_sic_name", 1},
        {"local_sic_name7", 1},
        {"local_sic_name00012", 1},
        {"local_sic_name_evil", 0},
        {"local_sic_nameX", 0},
        {"local_sic_name7x", 0},
        {"local_sic_name ", 0},
        {"local_sic_nam", 0},
        {"LOCAL_SIC_NAME", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(sic_is_local_sic_name(c.text), c.local);
    }
}

TEST(SicLocalName, EmptyNames)
{
    // Null and "" count as empty, but a single space does not.
    EXPECT_STREQ(sic_get_my_local_sic_name(), "local_sic_name");
    EXPECT_EQ(sic_is_empty_sic_name(nullptr), 1);
    EXPECT_EQ(sic_is_empty_sic_name(""), 1);
    EXPECT_EQ(sic_is_empty_sic_name(" "), 0);
}

} // namespace
