#include "config/ExclusiveRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pellix {

int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return linkThenUnlink(from, to);
    return error;
}

int linkThenUnlink(const QByteArray &from, const QByteArray &to)
{
    // link() never replaces an existing name, which is what makes this exclusive.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    // The new name is in place; a leftover old name is only an orphaned temporary file.
    ::unlink(from.constData());
    return 0;
}

} // namespace pellix
