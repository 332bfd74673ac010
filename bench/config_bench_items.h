#pragma once

#include "config/ConfigItem.h"

#include <QString>

using namespace Qt::StringLiterals;

namespace pellix::bench {

/// A configuration of `count` items shaped like a real one: groups every tenth item, actions with
/// a few parameters, three-step triggers.
inline QList<ConfigItem> makeItems(int count)
{
    QList<ConfigItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        ConfigItem item;
        item.id = QUuid::createUuid();
        item.name = u"Item "_s + QString::number(i);
        item.keys = { u"ctrl+j"_s, QString(QChar(u'a' + (i / 26) % 26)), QString(QChar(u'a' + i % 26)) };
        if (i % 10 == 0) {
            item.type = ItemType::Group;
            item.allowsPassthroughPrefix = (i % 20 == 0);
        } else {
            item.type = ItemType::Action;
            item.action = ConfigAction { u"core.application"_s, u"open"_s,
                JSONObject { { u"path"_s, QString(u"/usr/share/applications/app"_s + QString::number(i)) },
                    { u"newWindow"_s, i % 2 == 0 }, { u"delay"_s, 0.25 * i },
                    { u"tags"_s, JSONArray { u"work"_s, u"dev"_s } } } };
        }
        items.append(item);
    }
    return items;
}

} // namespace pellix::bench
