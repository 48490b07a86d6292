// The packaged Windows game carries its data pack as a resource of its own
// executable; Windows maps it with the program, so no copy is made.
#include <windows.h>

#include "assets/pack.h"

namespace quorrel {

std::span<const std::uint8_t> embedded_pack_resource() {
    HRSRC found = FindResourceA(nullptr, Pack::RESOURCE_NAME, Pack::RESOURCE_TYPE);
    if (!found) return {};
    const DWORD size = SizeofResource(nullptr, found);
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (!loaded || size == 0) return {};
    const void* memory = LockResource(loaded);
    if (!memory) return {};
    return {static_cast<const std::uint8_t*>(memory), size};
}

}  // namespace quorrel
