#pragma once

namespace quillmark::testing {

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago): connecting is refused.
int closedLocalPort();

// A port on 127.0.0.1 that takes connections and never says a word: a TLS handshake with it
// waits until the client gives up.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return m_port; }

private:
    int m_port = 0; // before m_socket: the socket's initializer sets it
    int m_socket = -1;
};

} // namespace quillmark::testing
