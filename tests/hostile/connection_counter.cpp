/*
 * Lets the kernel queue loopback connections without a thread of its own, and tallies them when
 * count() drains that queue.
 */
#include "connection_counter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ConnectionCounter::ConnectionCounter() {
    // Non-blocking, so that accept4 in count() fails on an empty queue instead of waiting there.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 has bind pick a free port, which getsockname then writes back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 16) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // m_port stays 0; the destructor still closes the socket.
        return;
    }
    m_port = ntohs(address.sin_port);
}

ConnectionCounter::~ConnectionCounter() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int ConnectionCounter::count() {
    // The kernel completes a connection by itself; accepting it here only counts it.
    for (;;) {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // The total carries over between calls: two connections, then one more, give 2, then
            // 3.
            return m_count;
        }
        ::close(connection);
        ++m_count;
    }
}
