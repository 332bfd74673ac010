#pragma once

#include "engine/overlay/OverlayTextMeasurer.h"

#include <QFontMetricsF>

#include <array>
#include <memory>

namespace pellix {

/// The live measurer: the overlay's measuring fonts, created once on first use and kept.
/// Main thread only (font metrics need the GUI application).
class FontTextMeasurer final : public OverlayTextMeasurer
{
public:
    double textWidth(const QString &text, OverlayMeasuringFont font) const override;

    static FontTextMeasurer &shared();

private:
    const QFontMetricsF &metrics(OverlayMeasuringFont font) const;

    mutable std::array<std::unique_ptr<QFontMetricsF>, 6> m_metrics;
};

} // namespace pellix
