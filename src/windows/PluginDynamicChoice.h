#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// One dynamic choice offered in place of running an action.
struct PluginDynamicChoice
{
    /// Unique within one resolution; handed back to `activate`. Running applications use their
    /// bundle identifier (or path, or process identifier), windows "<pid>:<window number>".
    QString id;
    QString title;
    std::optional<QString> detail;
    /// The application whose icon the row shows.
    std::optional<QString> applicationPath;
    bool isRunningApplication = false;
    /// The lowercase key sequence the resolver proposes for the row.
    std::optional<QString> shortcutLabel;

    bool operator==(const PluginDynamicChoice &) const = default;
};

/// The choices one resolver offers for one item.
struct PluginDynamicChoiceResolution
{
    /// Heading of the list ("Running Applications", or the application's name).
    std::optional<QString> title;
    /// In display order.
    QList<PluginDynamicChoice> choices;

    bool operator==(const PluginDynamicChoiceResolution &) const = default;
};

/// The three outcomes of a refresh.
class PluginDynamicChoiceRefresh
{
public:
    enum class Kind {
        /// Keep what is shown: no refresh, a stale answer, or an unchanged one.
        NoRefresh,
        /// The item is still the resolver's, but there is no list any more.
        RefreshedToNothing,
        /// A new list.
        Refreshed,
    };

    static PluginDynamicChoiceRefresh noRefresh() { return PluginDynamicChoiceRefresh(Kind::NoRefresh, std::nullopt); }
    static PluginDynamicChoiceRefresh refreshedToNothing()
    {
        return PluginDynamicChoiceRefresh(Kind::RefreshedToNothing, std::nullopt);
    }
    static PluginDynamicChoiceRefresh refreshed(PluginDynamicChoiceResolution resolution)
    {
        return PluginDynamicChoiceRefresh(Kind::Refreshed, std::move(resolution));
    }

    Kind kind() const { return m_kind; }
    bool isNoRefresh() const { return m_kind == Kind::NoRefresh; }
    /// Present only for `Refreshed`.
    const std::optional<PluginDynamicChoiceResolution> &resolution() const { return m_resolution; }

    bool operator==(const PluginDynamicChoiceRefresh &) const = default;

private:
    PluginDynamicChoiceRefresh(Kind kind, std::optional<PluginDynamicChoiceResolution> resolution)
        : m_kind(kind)
        , m_resolution(std::move(resolution))
    { }

    Kind m_kind;
    std::optional<PluginDynamicChoiceResolution> m_resolution;
};

} // namespace pellix
