#pragma once

#include <QMetaType>
#include <QString>

namespace pellix {

/// Where the demo preparation stands, as the section shows it.
struct DemoPreparationState
{
    enum class Kind {
        /// The configuration at `configPath` was prepared and is now active.
        Success,
        /// The last run failed with `message`.
        Failure,
        Idle,
        Preparing,
    };

    Kind kind = Kind::Idle;
    QString configPath;
    QString message;

    static DemoPreparationState idle() { return {}; }
    static DemoPreparationState preparing() { return { Kind::Preparing, {}, {} }; }
    static DemoPreparationState success(const QString &configPath) { return { Kind::Success, configPath, {} }; }
    static DemoPreparationState failure(const QString &message) { return { Kind::Failure, {}, message }; }

    bool isPreparing() const { return kind == Kind::Preparing; }

    friend bool operator==(const DemoPreparationState &, const DemoPreparationState &) = default;
};

} // namespace pellix

Q_DECLARE_METATYPE(pellix::DemoPreparationState)
