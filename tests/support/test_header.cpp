// The target that compiles GoogleTest's header once for every test executable
// (tests/CMakeLists.txt) needs a source of its own to be built from.
