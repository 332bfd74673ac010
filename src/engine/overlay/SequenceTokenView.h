#pragma once

#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <QString>

namespace pellix {

/// One typed token of the sequence path, on a capsule.
class SequenceTokenView
{
public:
    explicit SequenceTokenView(QString token);

    QSizeF size() const;
    void paint(QPainter &painter, const QPointF &topLeft) const;

    static QFont font();
    /// The arrow drawn between two tokens.
    static QSizeF arrowSize();

private:
    QString m_token;
};

} // namespace pellix
