// Every text the game keeps is UTF-8, and so are its file names. The program
// tells Windows so in its manifest (the process code page is UTF-8, which
// fopen and getenv follow), but the C++ library turns a narrow string into a
// path through the C runtime's multibyte functions, which read one byte per
// character in the "C" locale: "café" would name the file "cafÃ©". These
// take the runtime's place for the whole program and convert UTF-8, with
// UTF-16 on the wide side as Windows has it.
//
// A character beyond the Basic Multilingual Plane is two UTF-16 units: the
// state carries the second one between the calls that give one unit each.

#include <wchar.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {

// Referenced by the linker (see CMakeLists.txt), so that this file replaces
// the runtime's functions in every program.
int quorrel_utf8_runtime = 1;

namespace {

constexpr std::size_t INVALID = static_cast<std::size_t>(-1);
constexpr std::size_t INCOMPLETE = static_cast<std::size_t>(-2);

// The code point at `s` (at most `n` bytes) and the bytes it takes, or
// INVALID / INCOMPLETE.
std::size_t decode(const unsigned char* s, std::size_t n, std::uint32_t& code) {
    const unsigned char lead = s[0];
    std::size_t length;
    std::uint32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return INVALID;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= n) return INCOMPLETE;
        if ((s[i] & 0xC0) != 0x80) return INVALID;
        code = (code << 6) | (s[i] & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return INVALID;
    return length;
}

}  // namespace

// What a call leaves in the state for the next: a unit still to give or to
// take, marked so that no unit reads as an empty state.
constexpr int PENDING = 0x10000;

mbstate_t own_decoding_state = 0;
mbstate_t own_encoding_state = 0;

size_t mbrtowc(wchar_t* out, const char* s, size_t n, mbstate_t* state) {
    mbstate_t& pending = state ? *state : own_decoding_state;
    if (!s) {
        pending = 0;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    if (pending != 0) {
        // The rest of a four-byte character whose first unit went out.
        for (std::size_t i = 0; i < 3; ++i) {
            if (i >= n) return INCOMPLETE;
            if ((bytes[i] & 0xC0) != 0x80) {
                pending = 0;
                errno = EILSEQ;
                return INVALID;
            }
        }
        if (out) *out = static_cast<wchar_t>(pending & 0xFFFF);
        pending = 0;
        return 3;
    }
    if (n == 0) return INCOMPLETE;
    std::uint32_t code = 0;
    const std::size_t used = decode(bytes, n, code);
    if (used == INCOMPLETE) return INCOMPLETE;
    if (used == INVALID) {
        errno = EILSEQ;
        return INVALID;
    }
    if (code > 0xFFFF) {
        code -= 0x10000;
        if (out) *out = static_cast<wchar_t>(0xD800 + (code >> 10));
        pending = static_cast<mbstate_t>(PENDING | (0xDC00 + (code & 0x3FF)));
        return 1;
    }
    if (out) *out = static_cast<wchar_t>(code);
    return code == 0 ? 0 : used;
}

size_t mbrlen(const char* s, size_t n, mbstate_t* state) { return mbrtowc(nullptr, s, n, state); }

size_t mbsrtowcs(wchar_t* out, const char** source, size_t limit, mbstate_t* state) {
    const char* s = *source;
    std::size_t written = 0;
    while (!out || written < limit) {
        wchar_t unit = 0;
        const std::size_t used = mbrtowc(&unit, s, 4, state);
        if (used == INVALID || used == INCOMPLETE) {
            errno = EILSEQ;
            if (out) *source = s;
            return INVALID;
        }
        if (out) out[written] = unit;
        if (used == 0) {
            if (out) *source = nullptr;
            return written;
        }
        s += used;
        ++written;
    }
    *source = s;
    return written;
}

size_t wcrtomb(char* out, wchar_t unit, mbstate_t* state) {
    mbstate_t& pending = state ? *state : own_encoding_state;
    if (!out) {
        // As for an empty character: the state starts afresh.
        pending = 0;
        return 1;
    }
    char* to = out;
    const auto code = static_cast<std::uint32_t>(static_cast<std::uint16_t>(unit));
    const bool high = code >= 0xD800 && code <= 0xDBFF;
    const bool low = code >= 0xDC00 && code <= 0xDFFF;
    if (pending != 0) {
        // The first unit of the pair came in the last call.
        const auto first = static_cast<std::uint32_t>(pending & 0xFFFF);
        pending = 0;
        if (!low) {
            errno = EILSEQ;
            return INVALID;
        }
        const std::uint32_t full = 0x10000 + ((first - 0xD800) << 10) + (code - 0xDC00);
        to[0] = static_cast<char>(0xF0 | (full >> 18));
        to[1] = static_cast<char>(0x80 | ((full >> 12) & 0x3F));
        to[2] = static_cast<char>(0x80 | ((full >> 6) & 0x3F));
        to[3] = static_cast<char>(0x80 | (full & 0x3F));
        return 4;
    }
    if (high) {
        pending = static_cast<mbstate_t>(PENDING | code);
        return 0;
    }
    if (low) {
        errno = EILSEQ;
        return INVALID;
    }
    if (code < 0x80) {
        to[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        to[0] = static_cast<char>(0xC0 | (code >> 6));
        to[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    to[0] = static_cast<char>(0xE0 | (code >> 12));
    to[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

size_t wcsrtombs(char* out, const wchar_t** source, size_t limit, mbstate_t* state) {
    const wchar_t* s = *source;
    std::size_t written = 0;
    for (;; ++s) {
        char bytes[4];
        const std::size_t length = wcrtomb(bytes, *s, state);
        if (length == INVALID) {
            if (out) *source = s;
            return INVALID;
        }
        if (out && written + length > limit) break;
        if (out)
            for (std::size_t i = 0; i < length; ++i) out[written + i] = bytes[i];
        if (*s == L'\0') {
            if (out) *source = nullptr;
            return written;
        }
        written += length;
    }
    *source = s;
    return written;
}

}  // extern "C"
