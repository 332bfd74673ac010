#pragma once

#include "config/Result.h"

#include <QString>

namespace pellix {

/// Why a plugin package could not be hashed.
struct PluginPackageHashError
{
    enum class Kind {
        SymbolicLink,
        /// A socket, fifo, device or other item that is neither a folder nor a regular file.
        UnsupportedEntry,
        /// A name that cannot stand in a package path (not valid UTF-8).
        EscapingPath,
        /// Listing, inspecting or reading an item failed; `systemMessage` says why.
        FileSystem,
    };

    Kind kind = Kind::FileSystem;
    /// The offending item.
    QString path;
    QString systemMessage;

    /// The user-facing text. Names only the item's last path component, never its full path.
    QString description() const;

    friend bool operator==(const PluginPackageHashError &, const PluginPackageHashError &) = default;
};

/// SHA-256 over every regular file of the package folder, as 64 lowercase hexadecimal digits.
///
/// Files are taken in the byte order of their UTF-8 relative paths ("/"-separated, no leading
/// "/"); each contributes "path:<n>:" + its n-byte relative path, then "data:<m>:" + its m bytes.
/// Folders contribute nothing of their own, hidden files are included. File content is streamed,
/// never held whole. The first symbolic link, unsupported item or file-system error ends the walk:
/// no partial digest is returned.
Result<QString, PluginPackageHashError> packageHash(const QString &rootPath);

} // namespace pellix
