// The dump of an environment's registrations under the topic "tevent".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "runtime/loop/internal/events_backend.h"
#include "runtime/loop/internal/events_log.h"
#include "runtime/loop/internal/events_sched.h"

static const char *T_file_type_name(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "FIFO special";
    if (S_ISCHR(mode))
        return "char special";
    if (S_ISBLK(mode))
        return "block special";
    if (S_ISREG(mode))
        return "regular";
    if (S_ISSOCK(mode))
        return "socket";
    return "???";
}

static const char *T_socket_type_name(int type)
{
    switch (type) {
    case SOCK_STREAM:
        return "tcp";
    case SOCK_DGRAM:
        return "udp";
    case SOCK_RAW:
        return "rawip";
    default:
        return "???";
    }
}

void T_print_sched_event(T_sched_event *entry, double due)
{
    // The time left until `due`, in whole milliseconds cut toward zero, printed as seconds and
    // milliseconds. For example, 2500 ms ahead prints "2.500". The period is printed the same way,
    // so a one-shot entry shows "0.000".
    long in = static_cast<long>(due - T_event__now_ms());
    T_EVENT_TOPIC(5, "\n--sched: in %ld.%03ld seconds,\tevery %d.%03d\tcall 0x%lx(0x%lx)", in / 1000,
                  in % 1000, entry->period / 1000, entry->period % 1000,
                  reinterpret_cast<unsigned long>(entry->function),
                  reinterpret_cast<unsigned long>(entry->opaque));
}

static void T_print_socket(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    // A descriptor that is not a socket, or whose type cannot be read, gets no socket line.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return;
    struct sockaddr_in local = {}, peer = {};
    socklen_t llen = sizeof local, plen = sizeof peer;
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&local), &llen);
    getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &plen);
    char src[INET_ADDRSTRLEN] = "", dst[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &local.sin_addr, src, sizeof src);
    inet_ntop(AF_INET, &peer.sin_addr, dst, sizeof dst);
    T_EVENT_TOPIC(5, "----socket: type=%s(%d),\tsrc=%s . %d\tdst=%s . %d", T_socket_type_name(type), type,
                  src, ntohs(local.sin_port), dst, ntohs(peer.sin_port));
}

void T_print_io_event(T_io_event *event)
{
    // Each flag prints as its word or as a single space, so the columns stay lined up.
    T_EVENT_TOPIC(5, "\n--io: fd=%d\ttype=%s(%d)\t%s %s %s", event->fd, T_event__type_name(event->type),
                  event->type, event->suspended ? "suspended" : " ", event->deleted ? "deleted" : " ",
                  event->changed ? "changed" : " ");
    struct stat st;
    // If fstat fails, for example on a descriptor already closed, the file and socket lines are
    // skipped, but the handlers are still listed.
    if (fstat(event->fd, &st) == 0) {
        T_EVENT_TOPIC(5, "----file: mode=%s(0%o) ino=%d rdev=%d", T_file_type_name(st.st_mode),
                      static_cast<unsigned>(st.st_mode), static_cast<int>(st.st_ino),
                      static_cast<int>(st.st_rdev));
        if (S_ISSOCK(st.st_mode))
            T_print_socket(event->fd);
    }
    // Handlers are listed newest first, the order in which T_event__call_handlers calls them.
    for (T_io_handler *h = event->handlers; h; h = h->next)
        T_EVENT_TOPIC(5, "-----handler: 0x%lx(0x%lx)", reinterpret_cast<unsigned long>(h->function),
                      reinterpret_cast<unsigned long>(h->opaque));
}

void T_debug_events(fwd_env *env)
{
    // Null stands for the default environment. If that resolves to nothing, nothing is printed.
    env = T_env__resolve(env);
    if (!env)
        return;
    T_EVENT_TOPIC(5, "\n================================================");
    // Scheduled calls come first, then socket events, between two rule lines.
    T_iter_sched_events(env, T_print_sched_event);
    T_iter_io_events(env, T_print_io_event);
    T_EVENT_TOPIC(5, "\n================================================");
}

void T_debug_g(int)
{
    // Has the T_signal_func shape, so it can be installed as a signal handler that dumps the
    // default environment. The signal number is ignored.
    T_debug_events(g_env);
}
