#include "support/LocalPorts.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmark::testing {

namespace {

// A TCP socket bound to a free port of 127.0.0.1; returns the socket and sets the port.
int boundLoopbackSocket(int& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        throw std::runtime_error("No socket for a local port.");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("No free local port.");
    }
    port = ntohs(address.sin_port);
    return socket;
}

} // namespace

int closedLocalPort() {
    int port = 0;
    ::close(boundLoopbackSocket(port));
    return port;
}

SilentListener::SilentListener() : m_socket(boundLoopbackSocket(m_port)) {
    // The kernel completes connections into the backlog; nobody ever accepts them.
    if (::listen(m_socket, 16) != 0) {
        ::close(m_socket);
        throw std::runtime_error("The silent port could not listen.");
    }
}

SilentListener::~SilentListener() {
    ::close(m_socket);
}

} // namespace quillmark::testing
