#pragma once

#include <cstdint>

/// A TCP listener on 127.0.0.1 that counts the connections made to it and nothing else: it never
/// reads or answers, and it stops listening when the object goes, so it lives no longer than the
/// test that made it.
class ConnectionCounter {
  public:
    /// Listens on a port the system picks; port() is 0 where that failed.
    ConnectionCounter();
    ~ConnectionCounter();
    ConnectionCounter(const ConnectionCounter&) = delete;
    ConnectionCounter& operator=(const ConnectionCounter&) = delete;

    std::uint16_t port() const { return m_port; }
    /// Connections made so far, including those still waiting to be accepted.
    int count();

  private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    int m_count = 0;
};
