// The element kinds of the policy's lists: names, groups and rules.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "sic/policy/internal/pm_internal.h"
#include "sic/policy/pm_rules.h"

// Copies the string pointer out of the slot's bytes instead of casting the slot, so the slot need
// not be aligned for a pointer, then frees the string the list owns.
static void free_name(void *item)
{
    char *name;
    memcpy(&name, item, sizeof name);
    free(name);
}

static void print_name(const void *item)
{
    const char *name;
    memcpy(&name, item, sizeof name);
    PM_DEBUG("\t%s", name);
}

// The slot holds a pointer to a whole list, so freeing it frees the group's own members through
// that list's destructor.
static void free_group(void *item)
{
    PMlist_t *group;
    memcpy(&group, item, sizeof group);
    PM_list_free(group);
}

static void print_group(const void *item)
{
    const PMlist_t *group;
    memcpy(&group, item, sizeof group);
    PM_list_print(group);
}

static void free_rule(void *item)
{
    PMrule_t *rule;
    memcpy(&rule, item, sizeof rule);
    PM_rule_free(rule);
}

static void print_rule(const void *item)
{
    const PMrule_t *rule;
    memcpy(&rule, item, sizeof rule);
    PM_rule_print(rule);
}

// Each slot holds one pointer to a heap string that the list owns and frees through free_name.
PMlist_t *pm__names_new(const char *title, int capacity)
{
    return PM_list_init(title, sizeof(char *), 0, free_name, print_name, capacity);
}

const char *pm__name(const PMlist_t *names, int i)
{
    return pm__get<const char *>(names, i);
}

// An empty list gives "" rather than null, so debug lines can print it as text.
const char *pm__first_name(const PMlist_t *names)
{
    return names->count > 0 ? pm__name(names, 0) : "";
}

// The list stores a strdup copy. If the append fails, the copy is freed here because the list
// never took it.
int pm__names_add(PMlist_t *names, const char *name)
{
    char *copy = strdup(name);
    if (!copy)
        return PM_OUT_OF_MEMORY;
    int rc = PM_list_append_item(names, &copy);
    if (rc != PM_OK)
        free(copy);
    return rc;
}

// Frees the string in slot i and stores text there. The list then owns text, so the caller must
// not free it.
void pm__names_replace(PMlist_t *names, int i, char *text)
{
    free(const_cast<char *>(pm__name(names, i)));
    memcpy(pm__item(names, i), &text, sizeof text);
}

// Deep copy with capacity set to the source count. On any failure the partial copy is freed, and
// the null pointer also ends the loop.
PMlist_t *pm__names_copy(const PMlist_t *names)
{
    PMlist_t *copy = pm__names_new(names->title, names->count);
    for (int i = 0; copy && i < names->count; ++i) {
        if (pm__names_add(copy, pm__name(names, i)) != PM_OK) {
            PM_list_free(copy);
            copy = nullptr;
        }
    }
    return copy;
}

PMlist_t *pm__groups_new(const char *title)
{
    return PM_list_init(title, sizeof(PMlist_t *), 0, free_group, print_group, 4);
}

// Titles are compared without regard to case, and the first group in list order wins. A null list
// or null name finds nothing.
PMlist_t *pm__find_group(const PMlist_t *groups, const char *name)
{
    if (!groups || !name)
        return nullptr;
    for (int i = 0; i < groups->count; ++i) {
        PMlist_t *group = pm__group(groups, i);
        if (strcasecmp(group->title, name) == 0)
            return group;
    }
    return nullptr;
}

PMlist_t *pm__rules_new(const char *title)
{
    return PM_list_init(title, sizeof(PMrule_t *), 0, free_rule, print_rule, 4);
}
