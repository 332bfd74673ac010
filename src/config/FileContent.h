#pragma once

#include <QByteArray>

namespace pellix {

/// Reads an open file from where it stands to its end into `content`, which is emptied first and
/// given room for `expectedSize` bytes; interrupted reads are retried. 0, or the error number.
int readToEnd(int fd, qsizetype expectedSize, QByteArray &content);

} // namespace pellix
