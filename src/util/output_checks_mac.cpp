#include "util/output_checks.h"
#include "util/run_command.h"

namespace quorrel {

// The universal-access preference, read through the `defaults` tool, which
// needs no permission from the player; it gets two seconds to answer.
MonoMix mono_mix_enabled() {
    const auto result =
        run_command({"/usr/bin/defaults", "read", "com.apple.universalaccess", "monoAudioEnabled"}, 2.0);
    if (!result) return MonoMix::undetermined;
    return mono_mix_from_defaults(result->exit_code, result->output);
}

}  // namespace quorrel
