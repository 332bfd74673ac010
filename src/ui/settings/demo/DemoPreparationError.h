#pragma once

#include <QString>

namespace pellix {

/// Why a demo preparation stopped, with the message the user sees.
struct DemoPreparationError
{
    enum class Kind {
        MissingAsset,
        FileSystem,
        GitUnavailable,
        GitFailed,
        UnexpectedOrigin,
        UnexpectedCommit,
        UnexpectedBranch,
        DirtyRepository,
    };

    Kind kind = Kind::FileSystem;
    /// The asset name, the system's text, git's text or the value read from the checkout.
    QString payload;

    static DemoPreparationError missingAsset(const QString &name) { return { Kind::MissingAsset, name }; }
    static DemoPreparationError fileSystem(const QString &text) { return { Kind::FileSystem, text }; }
    static DemoPreparationError gitUnavailable(const QString &text) { return { Kind::GitUnavailable, text }; }
    static DemoPreparationError gitFailed(const QString &text) { return { Kind::GitFailed, text }; }
    static DemoPreparationError unexpectedOrigin(const QString &origin) { return { Kind::UnexpectedOrigin, origin }; }
    static DemoPreparationError unexpectedCommit(const QString &commit) { return { Kind::UnexpectedCommit, commit }; }
    static DemoPreparationError unexpectedBranch(const QString &branch) { return { Kind::UnexpectedBranch, branch }; }
    static DemoPreparationError dirtyRepository() { return { Kind::DirtyRepository, {} }; }

    /// "Demo asset is missing: scripts/new-note.zsh." and the like; only the asset and the
    /// values read from the checkout are followed by a full stop.
    QString message() const;

    friend bool operator==(const DemoPreparationError &, const DemoPreparationError &) = default;
};

} // namespace pellix
