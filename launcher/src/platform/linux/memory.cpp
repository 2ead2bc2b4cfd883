#include "platform/memory.h"

#include <malloc.h>

namespace velmora::platform {

void give_back_free_memory() {
  // glibc trims every arena, not only the main one, and returns whole free pages inside them too.
  static_cast<void>(::malloc_trim(0));
}

}  // namespace velmora::platform
