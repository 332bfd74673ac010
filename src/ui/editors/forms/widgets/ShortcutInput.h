#pragma once

#include "ui/editors/forms/ShortcutInputController.h"

#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace pellix {
class TokenSequenceView;
}

namespace pellix {

class EngineSuspending;
class UserDefaults;

/// What a shortcut input needs besides its value.
struct ShortcutInputEnvironment
{
    /// Not owned; none: the engine is not suspended (tests of unrelated controls).
    EngineSuspending *engine = nullptr;
    KeyRecordingEnvironment recording;
    /// Read for "demoModeEnabled" when the dot starts pulsing; none: normal speed.
    const UserDefaults *defaults = nullptr;
};

/// A click-to-record chip over a list of key tokens: idle it shows the keys (or the empty label),
/// listening it shows "Listening..." or the tokens so far and a pulsing red dot.
class ShortcutInput : public QWidget
{
    Q_OBJECT

public:
    ShortcutInput(ShortcutInputOptions options, ShortcutInputController::KeysReader readKeys,
        ShortcutInputController::KeysWriter writeKeys, const ShortcutInputEnvironment &environment,
        QWidget *parent = nullptr);
    ~ShortcutInput() override;

    ShortcutInputController &controller() { return *m_controller; }
    TokenSequenceView *chips() const { return m_chips; }
    /// Shows the keys again after they changed outside a recording.
    void refresh();
    /// The text the chip shows now.
    QString displayText() const;
    /// The dot's opacity phase length in seconds: 0.8, or 2.0 in demonstration mode.
    double pulsePhaseSeconds() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updatePulse(bool editing);
    /// The tokens shown as chips, when there are any; the placeholder texts are painted.
    QStringList shownTokens() const;
    void syncChips();

    std::unique_ptr<ShortcutInputController> m_controller;
    const UserDefaults *m_defaults;
    QVariantAnimation *m_pulse;
    TokenSequenceView *m_chips;
    double m_dotOpacity = 1.0;
};

} // namespace pellix
