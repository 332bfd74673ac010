#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace pellix {

/// A control of a form that the keyboard navigation can reach: the widget it labels, its id,
/// title and priority, and what typing its label does.
struct FormHintTarget
{
    QString id;
    QString title;
    int priority = 0;
    QPointer<QWidget> widget;
    std::function<void()> action;
};

} // namespace pellix
