#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace pellix::test {

/// Saves what the window shows as "<name>.png" into $PELLIX_SCREENSHOT_DIR, for a person to look
/// at; does nothing when the variable is not set.
inline void saveScreenshot(QWidget &window, const QString &name)
{
    const char *directory = std::getenv("PELLIX_SCREENSHOT_DIR");
    if (!directory || !*directory)
        return;
    QDir().mkpath(QString::fromLocal8Bit(directory));
    window.grab().save(QDir(QString::fromLocal8Bit(directory)).filePath(name + QStringLiteral(".png")));
}

} // namespace pellix::test
