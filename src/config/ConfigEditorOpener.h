#pragma once

#include <QString>

namespace pellix {

/// Opens a file in the user's default editor without waiting; failures are ignored.
class ConfigEditorOpener
{
public:
    virtual ~ConfigEditorOpener() = default;
    virtual void open(const QString &path) = 0;
};

/// The live opener: starts "xdg-open <path>" detached.
class XdgOpenConfigEditorOpener final : public ConfigEditorOpener
{
public:
    void open(const QString &path) override;
};

} // namespace pellix
