#pragma once

#include <QString>
#include <QStringList>

namespace pellix {

/// What the field codes of an Exec line expand to. No files or URLs are ever passed, so
/// %f %F %u %U expand to nothing.
struct DesktopEntryExecContext
{
    /// %i: "--icon" and this, as two arguments; nothing when empty.
    QString icon;
    /// %c: the entry's name.
    QString name;
    /// %k: the location of the desktop file.
    QString location;
};

/// An Exec line turned into an argument vector, or the reason it could not be.
struct DesktopEntryExecCommand
{
    QStringList arguments;
    QString error;

    bool isValid() const { return error.isEmpty(); }
};

/// Splits an Exec value (already string-unescaped) into arguments the way a launcher without a
/// shell must: arguments are separated by blanks; double quotes group an argument, inside them
/// \" \` \$ \\ stand for the character; outside quotes a backslash takes the next character
/// literally. Field codes outside quotes are expanded: %% is "%", %f %F %u %U and the
/// deprecated %d %D %n %N %v %m expand to nothing (an argument that becomes empty that way is
/// dropped), %i %c %k by the context. Inside quotes a "%" is plain text. Any other field code, a
/// lone "%" and an unterminated quote are errors; so is a line without a program.
DesktopEntryExecCommand parseDesktopEntryExec(const QString &exec, const DesktopEntryExecContext &context = {});

} // namespace pellix
