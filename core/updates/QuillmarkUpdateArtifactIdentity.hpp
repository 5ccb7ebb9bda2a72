#pragma once

#include "platform/FileIdentity.hpp"

namespace quillmark {

// The image, its folder and the root as their descriptors saw them at one validation.
struct QuillmarkUpdateArtifactIdentity {
    FileIdentity file;
    FileIdentity directory;
    FileIdentity root;

    friend bool operator==(const QuillmarkUpdateArtifactIdentity&,
                           const QuillmarkUpdateArtifactIdentity&) = default;
};

} // namespace quillmark
