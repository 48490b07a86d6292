#pragma once

#include <stdexcept>
#include <string>

namespace quorrel {

// Errors inside a subsystem are exceptions of these few types; each screen
// and background job turns them into one spoken sentence at its boundary.

// Game data that cannot be read or makes no sense (maps, playlists, packs).
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A game data path that is not there (on disk or in the pack).
struct FileNotFound : DataError {
    using DataError::DataError;
};

struct OpenALError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct UpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace quorrel
