/*
 * Trims glibc's heap on Linux, keeping no spare room on top; elsewhere does nothing.
 */
#include "core/platform/FreeMemory.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreeMemory {

void giveBack()
{
#if defined(Q_OS_LINUX) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace FreeMemory
