#pragma once

#include "app/DebugOverlayLayout.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace pellix {

/// The debug strip's window and its drawing: a frameless, click-through, always-on-top tool window
/// that never takes the focus, with the hint options above the debug tokens as chips.
class DebugOverlayView final : public QWidget
{
    Q_OBJECT

public:
    static Qt::WindowFlags windowFlags();

    DebugOverlayView();

    void setTokens(const QStringList &tokens);
    void setHintOptions(const QStringList &hintOptions);
    QStringList tokens() const { return m_tokens; }
    QStringList hintOptions() const { return m_hintOptions; }

    /// Without a compositor transparent pixels show black, so the window is cut to its chips.
    void setCutToChips(bool cut);

    QList<DebugOverlayChip> chips() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void contentChanged();

    QStringList m_tokens;
    QStringList m_hintOptions;
    bool m_cutToChips = false;
};

} // namespace pellix
