// The metainfo's screenshot: the whole game run on the scenario runner's
// virtual time from a script, and the screen at the script's first dump drawn
// by the pixel screen, each pixel a SCALE x SCALE square.
//
// usage: make_screenshot SCRIPT SCALE OUTPUT.pam
// The script should end with `end` after its dump; png_from_pam.py turns the
// PAM image into a PNG.
#include <stdio.h>  // fopencookie
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen_model.h"
#include "pam.h"
#include "platform/pixels/pixel_screen.h"
#include "platform/sim/sim.h"

namespace {

const char* output_path = nullptr;
int scale = 1;
bool taken = false;

void take() {
    taken = true;
    PixelScreen screen;
    screen.update(screen_model());
    const int width = PIXEL_WIDTH * scale;
    const int height = PIXEL_HEIGHT * scale;
    std::vector<Rgba> picture(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture[static_cast<std::size_t>(y) * width + x] =
                screen.pixels()[static_cast<std::size_t>(y / scale) * PIXEL_WIDTH + x / scale];
    if (!write_pam(output_path, width, height, picture.data())) _exit(1);
}

// The runner prints a dump while the program idles at the dump's moment: the
// screen model then holds that very screen.
ssize_t on_dump(void*, const char*, std::size_t size) {
    if (!taken) take();
    return static_cast<ssize_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
    scale = argc == 4 ? std::atoi(argv[2]) : 0;
    if (scale < 1 || scale > 8) {
        std::fprintf(stderr, "usage: make_screenshot SCRIPT SCALE(1-8) OUTPUT.pam\n");
        return 2;
    }
    output_path = argv[3];
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    sim::Script script;
    std::string error;
    if (!in || !sim::parse_script(text.str(), script, error)) {
        std::fprintf(stderr, "make_screenshot: %s: %s\n", argv[1], in ? error.c_str() : "cannot read it");
        return 2;
    }
    std::FILE* dumps = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, on_dump, nullptr, nullptr});
    setvbuf(dumps, nullptr, _IONBF, 0);
    sim::run_script(script, dumps);
    if (taken) return 0;
    std::fprintf(stderr, "make_screenshot: %s: the game ended before a dump\n", argv[1]);
    return 1;
}
