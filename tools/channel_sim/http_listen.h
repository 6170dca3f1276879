#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <memory>
#include <string>

namespace tessaly::sim {

// Binds `server` to `host` and `port` (0: any free port) and returns the port,
// or -1. httplib as Debian builds it listens with a backlog of five: a client
// opening more connections at once loses a SYN and waits a second or more for
// its retry, which a live window of tenth-second segments does not forgive.
// The listening socket gets the kernel's full queue instead, as nginx's has.
// `options` runs on the socket before it is bound, as httplib's own would.
inline int bindWithFullBacklog(httplib::Server& server, const std::string& host, int port,
                               httplib::SocketOptions options) {
    auto listening = std::make_shared<int>(-1);
    server.set_socket_options([listening, options](int sock) {
        *listening = sock;
        if (options) options(sock);
    });
    const int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    // listen() again on a listening socket only widens its queue.
    if (bound > 0 && ::listen(*listening, SOMAXCONN) != 0) return -1;
    return bound;
}

}  // namespace tessaly::sim
