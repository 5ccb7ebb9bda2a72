/*
 * Lets the kernel pick a free loopback port for a bound socket, reads the number back and closes
 * the socket without ever listening on it.
 */
#include "support/ClosedPort.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillmark::testing {

int closedLocalPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        throw std::runtime_error("No socket for a free port.");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel chooses; getsockname overwrites the
    // address with the real port.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("No free port.");
    }
    ::close(socket);
    return ntohs(address.sin_port);
}

} // namespace quillmark::testing
