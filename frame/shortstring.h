// Short strings: a length byte followed by up to CAPACITY character bytes.
// Index 0 is the length byte; the characters are indexed from 1.
#pragma once

#include <cstdint>
#include <cstring>

namespace verscan {

template <int CAPACITY>
struct SHORTSTRING {
    static_assert(CAPACITY >= 1 && CAPACITY <= 255, "a short string holds 1 to 255 characters");
    uint8_t BYTES[CAPACITY + 1] = {};

    uint8_t LENGTH() const { return BYTES[0]; }
    const char* CHARS() const { return reinterpret_cast<const char*>(BYTES + 1); }
    uint8_t& operator[](int index) { return BYTES[index]; }
    uint8_t operator[](int index) const { return BYTES[index]; }

    // Stores text, cut to the capacity.
    void ASSIGNFROM(const char* text)
    {
        size_t length = std::strlen(text);
        if (length > CAPACITY) {
            length = CAPACITY;
        }
        BYTES[0] = static_cast<uint8_t>(length);
        std::memcpy(BYTES + 1, text, length);
    }
};

} // namespace verscan
