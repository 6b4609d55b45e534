// One datagram that carries a descriptor beside its bytes.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

// Sends the bytes and the descriptor fd (one SCM_RIGHTS control message) on
// sock, to the address when one is given; sendmsg's result.
ssize_t hvsicdemux__send_with_fd(int sock, const sockaddr *to, socklen_t to_len, int fd, const void *bytes,
                                 size_t len, int flags);
