// Visiting every session of an entity, and passing a signal to all of them.
#include <cstdlib>

#include "base/container/hash.h"
#include "base/debug/debug.h"
#include "base/debug/debug_gate.h"
#include "session/comm/internal/nexal_comm_internal.h"
#include "session/entity/nexal_entity_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/internal/nexal_session_internal.h"

// Calls visit(session, arg) for every session of every connection; the
// number visited, or -1 when a table cannot be walked.
template <typename Visit> static int for_each_session(_NexalEntity *entity, Visit visit)
{
    // A null entity and a comms table that cannot be walked both give -1 before any visit.
    if (!entity)
        return -1;
    hash_iterator *comms = hash_iterator_create(entity->comms);
    if (!comms)
        return -1;
    int visited = 0;
    while (auto *comm = static_cast<_NexalComm *>(hash_iterator_next(comms))) {
        hash_iterator *sessions = hash_iterator_create(comm->sessions);
        // A sessions table that cannot be walked stops the whole walk and gives -1, even though
        // sessions of earlier connections were already visited; the comms iterator is still
        // destroyed.
        if (!sessions) {
            visited = -1;
            break;
        }
        while (auto *session = static_cast<_NexalSession *>(hash_iterator_next(sessions))) {
            visit(session);
            visited++;
        }
        hash_iterator_destroy(sessions);
    }
    hash_iterator_destroy(comms);
    return visited;
}

int nexal_apply_on_all_sessions(_NexalEntity *entity, NexalSessionVisitor fn)
{
    // The lambdas adapt both visitor kinds to the one walk, so the counting and the -1 rules are
    // the same for both.
    return for_each_session(entity, [fn](_NexalSession *session) { fn(session); });
}

int nexal_apply_on_all_sessions2(_NexalEntity *entity, NexalSessionVisitor2 fn, void *arg)
{
    return for_each_session(entity, [fn, arg](_NexalSession *session) { fn(session, arg); });
}

void nexal_entity_notify(_NexalEntity *entity, int signo)
{
    if (!entity) {
        TD_DEBUG_LINE(0, "nexal_entity_notify: cannot notify a NULL entity");
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return;
    }
    TD_DEBUG_LINE(0, "nexal_entity_notify: Entity %x got signal %d", entity->id, signo);
    // Unlike the walk above, an iterator that cannot be made means no connection is notified and
    // no error is reported. The signal goes to each connection once, not to each session directly.
    hash_iterator *it = hash_iterator_create(entity->comms);
    while (it) {
        auto *comm = static_cast<_NexalComm *>(hash_iterator_next(it));
        if (!comm)
            break;
        nexal_comm_notify(comm, signo);
    }
    hash_iterator_destroy(it);
}
