#pragma once

namespace quillmark::testing {

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago): connecting is refused.
int closedLocalPort();

} // namespace quillmark::testing
