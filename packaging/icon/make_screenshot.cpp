// The metainfo's screenshot: the whole game run on the scenario runner's
// virtual time from a script, and the screen at the script's first dump drawn
// by the pixel screen, each pixel a SCALE x SCALE square.
//
// usage: ochimono-make-screenshot SCRIPT SCALE OUTPUT.pam
// The script should end with `end` after its dump; png_from_pam.py turns the
// PAM image into a PNG.
#include <stdio.h>  // fopencookie
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "front_ends/sim/sim.h"
#include "game/console/screen_model.h"
#include "machine/script/script_file.h"
#include "pam.h"
#include "shared/command_line.h"
#include "shared/pixels/pixel_screen.h"
#include "shared/quoted.h"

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
    const ProgramUsage usage{
        .name = "ochimono-make-screenshot",
        .operands = "SCRIPT SCALE OUTPUT.pam",
        .min_operands = 3,
        .max_operands = 3,
        .summary =
            "Runs the game on virtual time from SCRIPT and draws the screen at its first dump\n"
            "with the pixel screen, each pixel a SCALE x SCALE square (1 to 8), into OUTPUT.pam.",
    };
    CommandLine line;
    if (const auto status = read_command_line(usage, argc, argv, line)) return *status;
    const std::string_view scale_word = line.operands[1];
    const auto [end, wrong] = std::from_chars(scale_word.data(), scale_word.data() + scale_word.size(), scale);
    if (wrong != std::errc{} || end != scale_word.data() + scale_word.size() || scale < 1 || scale > 8)
        return report_usage_error(usage, "SCALE is 1 to 8, not " + quoted_word(scale_word));
    const std::string script_path(line.operands[0]), out_path(line.operands[2]);
    output_path = out_path.c_str();
    std::string text, error;
    sim::Script script;
    if (!read_script_file(script_path, text, error)) {
        std::fprintf(stderr, "ochimono-make-screenshot: %s\n", error.c_str());
        return 2;
    }
    if (!sim::parse_script(text, script, error)) {
        std::fprintf(stderr, "ochimono-make-screenshot: %s: %s\n", script_file_name(script_path).c_str(),
                     error.c_str());
        return 2;
    }
    std::FILE* dumps = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, on_dump, nullptr, nullptr});
    setvbuf(dumps, nullptr, _IONBF, 0);
    sim::run_script(script, dumps);
    if (taken) return 0;
    std::fprintf(stderr, "ochimono-make-screenshot: %s: the game ended before a dump\n",
                 script_file_name(script_path).c_str());
    return 1;
}
