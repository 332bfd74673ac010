#pragma once

#include "ui/editors/InlineShortcutRecorderController.h"
#include "ui/editors/widgets/EditorEnvironment.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace pellix {

class HintTargetModifier;
class TokenSequenceView;

/// The trigger chip of the inline editors: shows the bound keys and, once clicked (or reached by
/// its hint), records a new trigger with a pulsing dot, the live chips and discard and confirm
/// buttons. The behaviour is the controller's; this view draws it and forwards the gestures.
class InlineShortcutRecorder : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHintPriority = 10;
    static constexpr int kDotSide = 8;

    InlineShortcutRecorder(InlineShortcutRecorderController::KeysBinding keys,
        InlineShortcutRecorderController::Options options, const EditorEnvironment &environment,
        QWidget *parent = nullptr);
    ~InlineShortcutRecorder() override;

    InlineShortcutRecorderController &controller() { return *m_controller; }
    /// Reads the bound keys again (the owner changed them while idle).
    void refresh();

    QToolButton *discardButton() const { return m_discardButton; }
    QToolButton *confirmButton() const { return m_confirmButton; }
    QLabel *placeholderLabel() const { return m_placeholder; }
    TokenSequenceView *tokenView() const { return m_tokenView; }
    QWidget *recordingDot() const { return m_dot; }
    /// The duration of one phase of the dot's pulse: 0.8 s, 2.0 s in demo mode.
    int pulsePhaseMilliseconds() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void updateHintTarget();
    void startPulse();

    EditorEnvironment m_environment;
    std::unique_ptr<InlineShortcutRecorderController> m_controller;
    QWidget *m_dot = nullptr;
    QLabel *m_placeholder = nullptr;
    TokenSequenceView *m_tokenView = nullptr;
    QToolButton *m_discardButton = nullptr;
    QToolButton *m_confirmButton = nullptr;
    QPointer<HintTargetModifier> m_hintTarget;
    QString m_hintTitle;
    QPointer<QVariantAnimation> m_pulse;
    qreal m_dotOpacity = 1.0;
};

} // namespace pellix
