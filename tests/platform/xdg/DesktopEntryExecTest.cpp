/*
 * Checks the two decoding stages that lie between the text of a desktop entry and the argument
 * list a program is started with. A table of rows drives parseDesktopEntryExec directly, and a row
 * expects either a list of arguments or a fragment of an error message. The file format's own
 * string escapes belong to the earlier stage, DesktopEntry, so one test goes through its parse
 * first and hands the resulting exec value to the Exec parser. The last test covers which group of
 * a file is read and how a file without that group is reported.
 */
#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/DesktopEntry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// One command line and its outcome. The expected list is compared only when errorPart is empty, so
// rows that must fail leave it empty.
struct ExecRow
{
    const char *name;
    QString exec;
    QStringList expected;
    /// Non-empty: the parse must fail with an error containing this.
    QString errorPart;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExecRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const ExecRow &row, std::ostream *os)
{
    *os << row.name;
}

class DesktopEntryExecTest : public testing::TestWithParam<ExecRow>
{
};

TEST_P(DesktopEntryExecTest, SplitsUnquotesAndExpands)
{
    const ExecRow &row = GetParam();
    // These are the values behind %i, %c and %k. The name holds a blank on purpose: "--class=%c"
    // must give the single argument "--class=Text Editor", which shows that expansion does not
    // split again.
    const DesktopEntryExecContext context {
        .icon = u"editor-icon"_s, .name = u"Text Editor"_s, .location = u"/usr/share/applications/editor.desktop"_s
    };
    const DesktopEntryExecCommand command = parseDesktopEntryExec(row.exec, context);
    if (row.errorPart.isEmpty()) {
        EXPECT_TRUE(command.isValid()) << command.error.toStdString();
        EXPECT_EQ(command.arguments, row.expected);
    } else {
        EXPECT_FALSE(command.isValid());
        // Only a fragment is compared, so the wording around it can change without touching the
        // rows.
        EXPECT_TRUE(command.error.contains(row.errorPart)) << command.error.toStdString();
    }
}

// Codes expand only outside quotes, even within one argument: --class="%c"-%c becomes
// --class=%c-Text Editor. An argument that consists of nothing but a file code disappears, which
// is why "%f %u" ends in the same error as an empty line.
INSTANTIATE_TEST_SUITE_P(Rows, DesktopEntryExecTest,
    testing::Values(ExecRow { "plain words", u"editor --new-window"_s, { u"editor"_s, u"--new-window"_s }, {} },
        ExecRow { "runs of blanks", u"  editor \t  -x  "_s, { u"editor"_s, u"-x"_s }, {} },
        ExecRow { "quoted program with space", u"\"/opt/My App/run\" -a"_s, { u"/opt/My App/run"_s, u"-a"_s }, {} },
        ExecRow { "escapes inside quotes", uR"(sh -c "echo \"\$HOME\" \`x\` \\ done")"_s,
            { u"sh"_s, u"-c"_s, uR"(echo "$HOME" `x` \ done)"_s }, {} },
        ExecRow { "other backslash inside quotes stays", uR"(printf "a\nb")"_s, { u"printf"_s, uR"(a\nb)"_s }, {} },
        ExecRow {
            "backslash outside quotes takes the next character", uR"(touch a\ b)"_s, { u"touch"_s, u"a b"_s }, {} },
        ExecRow { "shell characters are plain text", u"run > out ; echo $X"_s,
            { u"run"_s, u">"_s, u"out"_s, u";"_s, u"echo"_s, u"$X"_s }, {} },
        ExecRow { "empty quoted argument is kept", u"run \"\" x"_s, { u"run"_s, QString(), u"x"_s }, {} },
        ExecRow { "file and url codes vanish", u"editor %f %F %u %U"_s, { u"editor"_s }, {} },
        ExecRow { "deprecated codes vanish", u"editor %d %D %n %N %v %m"_s, { u"editor"_s }, {} },
        ExecRow { "code inside an argument", u"editor --open=%u"_s, { u"editor"_s, u"--open="_s }, {} },
        ExecRow { "icon as two arguments", u"editor %i %f"_s, { u"editor"_s, u"--icon"_s, u"editor-icon"_s }, {} },
        ExecRow { "name and location", u"editor --class=%c %k"_s,
            { u"editor"_s, u"--class=Text Editor"_s, u"/usr/share/applications/editor.desktop"_s }, {} },
        ExecRow { "double percent", u"printf 100%%"_s, { u"printf"_s, u"100%"_s }, {} },
        ExecRow {
            "double percent before a code letter stays literal", u"printf %%u%%f"_s, { u"printf"_s, u"%u%f"_s }, {} },
        ExecRow { "a quoted name or path never reaches a shell", u"sh -c \"echo %c; cat %k\" x %c"_s,
            { u"sh"_s, u"-c"_s, u"echo %c; cat %k"_s, u"x"_s, u"Text Editor"_s }, {} },
        ExecRow { "quoted percent signs stay", u"printf \"50%% %f\" \"%i\""_s,
            { u"printf"_s, u"50%% %f"_s, u"%i"_s }, {} },
        ExecRow { "a code beside a quoted part expands", u"editor --class=\"%c\"-%c"_s,
            { u"editor"_s, u"--class=%c-Text Editor"_s }, {} },
        ExecRow { "unknown field code", u"editor %x"_s, {}, u"unknown field code %x"_s },
        ExecRow { "lone percent", u"editor 100%"_s, {}, u"lone %"_s },
        ExecRow { "unterminated quote", u"editor \"half"_s, {}, u"unterminated quote"_s },
        ExecRow { "nothing but codes", u"%f %u"_s, {}, u"names no program"_s },
        ExecRow { "empty line", QString(), {}, u"names no program"_s }),
    [](const testing::TestParamInfo<ExecRow> &info) {
        // googletest accepts only letters, digits and underscores in a test name, and just the
        // blanks are replaced here. A new row's name therefore needs to be unique and free of
        // other punctuation.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(DesktopEntryTest, StringEscapesAreUndoneBeforeTheExecQuoting)
{
    EXPECT_EQ(DesktopEntry::unescapeString(uR"(a\sb\tc\nd\re\\f\"g\q)"_s), u"a b\tc\nd\re\\f\\\"g\\q"_s);
    // A literal backslash inside a quoted Exec argument takes four backslashes in the file.
    const auto entry = DesktopEntry::parse(QByteArrayLiteral("[Desktop Entry]\nExec=printf \"a\\\\\\\\b\"\n"), u"x"_s);
    // The doubled C++ escapes put four backslashes into the file. Undoing the string escapes
    // leaves two, and the Exec quoting turns those into the one that is expected.
    ASSERT_TRUE(entry);
    EXPECT_EQ(parseDesktopEntryExec(entry->exec).arguments, (QStringList { u"printf"_s, uR"(a\b)"_s }));
}

TEST(DesktopEntryTest, ReadsTheMainGroupOnly)
{
    // The action group repeats Exec and Name with other values, so reading past the main group
    // would show in the results. "Exec = editor %U" also checks that blanks around the equals sign
    // are dropped. No locale is passed, so "Editor" is the right name only while the environment
    // does not ask for German.
    const QByteArray text = "# comment\n"
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Editor\n"
                            "Name[de]=Bearbeiter\n"
                            "Exec = editor %U\n"
                            "Path=/srv/work\n"
                            "Terminal=true\n"
                            "StartupWMClass=EditorMain\n"
                            "[Desktop Action new]\n"
                            "Exec=editor --new\n"
                            "Name=New\n";
    const auto entry = DesktopEntry::parse(text, u"/a/editor.desktop"_s);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isApplication());
    EXPECT_EQ(entry->name, u"Editor"_s);
    EXPECT_EQ(entry->exec, u"editor %U"_s);
    EXPECT_EQ(entry->workingDirectory, u"/srv/work"_s);
    EXPECT_TRUE(entry->terminal);
    EXPECT_EQ(entry->startupWMClass, u"EditorMain"_s);

    // On failure the result is empty and the reason arrives through the optional third argument,
    // which the other calls here leave out.
    QString error;
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nExec=x\n", u"/a/b.desktop"_s, &error));
    EXPECT_TRUE(error.contains(u"no [Desktop Entry] group"_s));
}

} // namespace
} // namespace pellix
