#pragma once

#include <QString>

namespace pellix {

enum class LogLevel { Debug, Info, Warning, Error };

/// Where log entries and standard-output lines go. The live sink writes log entries to the
/// QLoggingCategory "com.quorlenhaven.pellix.<category>" and lines to standard output;
/// tests install a recording sink.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void log(LogLevel level, const QString &category, const QString &message) = 0;
    virtual void printLine(const QString &line) = 0;
};

/// Writes one entry of the given category ("ApplicationActivation", "KeyboardShortcut", ...).
void logMessage(LogLevel level, const QString &category, const QString &message);

/// Writes one line to standard output (the start-up and storage lines users may read).
void printLine(const QString &line);

/// Replaces the process-wide sink; nullptr restores the live one. Returns the previous sink.
LogSink *setLogSink(LogSink *sink);

/// The live sink.
LogSink &defaultLogSink();

/// The application's bundle identifier, the prefix of log categories and queue labels.
inline constexpr char16_t kBundleIdentifier[] = u"com.quorlenhaven.pellix";

/// True when the test runner's environment variable XCTestConfigurationFilePath is set:
/// services, file watching and overlays then stay off.
bool isRunningUnderTestRunner();

} // namespace pellix
