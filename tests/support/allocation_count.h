// Counts every allocation the process makes while counting is on: malloc and
// its kin, and operator new, whichever allocator the build uses.
#pragma once

namespace allocation_count {

void start();  // from zero
long stop();   // the count since start; counting is off afterwards

}  // namespace allocation_count
