#include <windows.h>

#include "util/output_checks.h"

namespace quorrel {

// Settings, Accessibility, Audio, "Mono audio" is stored per user here.
MonoMix mono_mix_enabled() {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Multimedia\\Audio",
                                    L"AccessibilityMonoMixState", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (rc != ERROR_SUCCESS) return MonoMix::undetermined;
    return value != 0 ? MonoMix::on : MonoMix::off;
}

}  // namespace quorrel
