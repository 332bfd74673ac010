#pragma once

#include "windows/CGWindowInfoProviding.h"
#include "windows/WindowOrderingProviding.h"

#include <memory>

namespace pellix {

/// The front-to-back list of layer-0 windows with a known owner, from the window list.
class CGWindowOrderingProvider final : public WindowOrderingProviding
{
public:
    CGWindowOrderingProvider(std::shared_ptr<CGWindowInfoProviding> windowInfoProvider, CGWindowListOption options);

    QList<WindowOrderKey> orderedWindowKeys() override;

private:
    std::shared_ptr<CGWindowInfoProviding> m_windowInfoProvider;
    CGWindowListOption m_options;
};

} // namespace pellix
