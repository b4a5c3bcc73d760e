// Arbitrary bytes as a script file, read as every program that runs one
// reads it and then parsed: the reader gives back the bytes as they are,
// and every message, the reader's or the parser's, is one line that names
// the file or a line of it and shows safely on a terminal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "machine/script/script.h"
#include "machine/script/script_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_answer(argc, argv, "ochimono-script-file-fuzz",
                "libFuzzer on script files: read back as they are, parsed, and every message safe.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("script", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string text, error;
    if (!read_script_file(path, text, error)) std::abort();  // a regular file well within the size
    if (text != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    sim::Script script;
    if (sim::parse_script(text, script, error)) return 0;
    if (error.compare(0, 5, "line ") != 0 || !shows_safely(error)) std::abort();
    return 0;
}
