// The attribute blocks of sic_client_connect_new and sic_server_init share
// one way to be made, to have a field set and to give their context id:
// every setter refuses a null block the same way.
#pragma once

#include <cstdlib>
#include <type_traits>

// A zeroed block, or null when memory runs out.
template <typename Attr> Attr *sic__attr_new()
{
    return static_cast<Attr *>(calloc(1, sizeof(Attr)));
}

// Runs set on the block: -1 for a null block, else what set returns (0
// when it returns nothing).
template <typename Attr, typename Set> int sic__attr_set(Attr *attr, Set set)
{
    if (!attr)
        return -1;
    if constexpr (std::is_void_v<std::invoke_result_t<Set, Attr &>>) {
        set(*attr);
        return 0;
    } else {
        return set(*attr);
    }
}

// The three binding words, of which the first says what the others hold.
template <typename Attr> int sic__attr_set_bind_param(Attr *attr, int first, int second, int third)
{
    return sic__attr_set(attr, [&](Attr &a) {
        a.bind_param[0] = first;
        a.bind_param[1] = second;
        a.bind_param[2] = third;
    });
}

// A first binding word of 1 makes the second the context id; else 0.
template <typename Attr> int sic__attr_ctx_id(const Attr &attr)
{
    return attr.bind_param[0] == 1 ? attr.bind_param[1] : 0;
}
