#include "update/updater.h"

// The release feed is a build setting (see CMakeLists.txt), so that a fork
// publishing its own releases updates from them without a code change.
#ifndef QUORREL_UPDATE_API_HOST
#define QUORREL_UPDATE_API_HOST "https://api.github.com"
#endif
#ifndef QUORREL_UPDATE_REPOSITORY
#define QUORREL_UPDATE_REPOSITORY "the-quorrel/the-quorrel"
#endif

namespace quorrel {

std::string built_in_feed_url() {
    std::string host = QUORREL_UPDATE_API_HOST;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/repos/" + QUORREL_UPDATE_REPOSITORY + "/releases/latest";
}

}  // namespace quorrel
