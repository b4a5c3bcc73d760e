// A picture written as a PAM image (RGB_ALPHA, 8 bits a sample), which
// png_from_pam.py turns into a PNG.
#pragma once

#include <cstdio>

#include "shared/pixels/pixel_screen.h"

// Says why on standard error and returns false when the file cannot be written.
inline bool write_pam(const char* path, int width, int height, const Rgba* pixels) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return false;
    }
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    // Rgba is red, green, blue, alpha in memory order: the samples as they are.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const bool written = std::fwrite(pixels, sizeof(Rgba), count, out) == count;
    if (std::fclose(out) != 0 || !written) {
        std::perror(path);
        return false;
    }
    return true;
}
