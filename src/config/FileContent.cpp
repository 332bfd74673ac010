/*
 * Reads a descriptor in chunks of up to 64 KiB until a read returns nothing, so the expected size
 * only saves reallocations.
 */
#include "config/FileContent.h"

#include <cerrno>

#include <unistd.h>

namespace pellix {

int readToEnd(int fd, qsizetype expectedSize, QByteArray &content)
{
    content.clear();
    content.reserve(expectedSize);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Bytes read before the error stay in `content`.
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        content.append(buffer, got);
    }
}

} // namespace pellix
