// The process's own heap.
#pragma once

namespace velmora::platform {

// Hands the heap's free pages back to the system. After a large piece of work whose memory has
// been freed (an update over many files): the allocator keeps free memory for later by itself, in
// every thread's arena, and the process would go on holding it.
void give_back_free_memory();

}  // namespace velmora::platform
