#pragma once

#include <QByteArray>

namespace pellix {

/// Renames `from` to `to` unless something exists at `to`: renameat2 with RENAME_NOREPLACE, and
/// where the file system or kernel refuses that flag (EINVAL, ENOSYS, EOPNOTSUPP), a hard link
/// followed by an unlink of `from`. Returns 0 or the error number (EEXIST when `to` exists).
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to);

/// The fallback on its own: link(from, to), then unlink(from). Returns 0 or the error number.
int linkThenUnlink(const QByteArray &from, const QByteArray &to);

} // namespace pellix
