#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace pellix {

/// A yes-or-no question that holds the keyboard of the application's windows until answered.
struct ConfirmationRequest
{
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    QString confirmTitle;
    QString cancelTitle;
    /// The confirm action destroys data; the modal shows its warning form.
    bool confirmIsDestructive = false;
    std::function<void()> confirmAction;
    /// May do nothing.
    std::function<void()> cancelAction;

    /// Requests are identified by their id.
    friend bool operator==(const ConfirmationRequest &a, const ConfirmationRequest &b) { return a.id == b.id; }
};

} // namespace pellix
