/*
 * Decides from the arguments alone whether the program ends at once or goes on to its window.
 * HandleCommandLine parses them, deals with errors before it looks at the options, and hands its
 * text to Print; an argument quoted in a refusal passes through Shown first. No value means carry
 * on, a number is the exit status.
 */
#include <quorvel/app/command_line.h>

#include <quorvel/version.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace quorvel::app {
namespace {

// The exit status of a command line the program does not take, as for most command-line tools.
constexpr int kUsageError = 2;

constexpr const char* kUsage = "Usage: quorvel [--help | --version]";

// Converts to the locale's encoding and writes by byte count, so a percent sign in an echoed
// argument is never taken as a format.
void Print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

// An argument as it may be echoed to a terminal: characters that would act on it (controls,
// escape sequences, bidirectional overrides) are written as \\uHHHH.
QString Shown(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        const bool acts = c.category() == QChar::Other_Control ||
                          c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
                          c == QChar::ParagraphSeparator;
        shown +=
            acts ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c);
    }
    return shown;
}

// Written by hand, not built from the parser's descriptions: a new option has to be added here and
// in kUsage as well as to the parser.
QString Help() {
    return QStringLiteral(
               "%1\n\n"
               "Opens Quorvel's window: Draw Color Bars fills the picture, Load PNG File reads\n"
               "example.png from the program's folder, Save PNG File writes output.png there\n"
               "(never replacing a file). The window needs a desktop; without one, run it on a\n"
               "virtual X server: 'xvfb-run -a quorvel' (Debian's package xvfb).\n\n"
               "Options:\n"
               "  -h, --help     Shows this help and ends.\n"
               "  -v, --version  Shows the program's version and ends.\n\n"
               "Environment:\n"
               "  QUORVEL_LOAD_LIMIT_MB  the most memory, in MiB, a load may take for one image\n"
               "  QUORVEL_THREADS        how many threads pixel work may use (1: one thread)\n"
               "  QT_QPA_PLATFORM        Qt's platform: offscreen shows the window nowhere\n")
        .arg(QLatin1String(kUsage));
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (arguments.size() <= 1) {
        return std::nullopt;
    }
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends."));
    // "-platform" is one unknown option, not eight letters of unknown ones.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    parser.addOption(version);
    // parse() reports failure and leaves the exit to the caller, where process() would print and
    // end the program by itself.
    if (!parser.parse(arguments)) {
        // Both values go into one arg() call, so a "%2" inside the echoed text stays as it is;
        // chained calls would replace it.
        Print(stderr, QStringLiteral("quorvel: %1\n%2\n")
                          .arg(Shown(parser.errorText()), QLatin1String(kUsage)));
        return kUsageError;
    }
    // Checked ahead of the options: "--help picture.png" is refused with status 2, not answered
    // with the help.
    if (!parser.positionalArguments().isEmpty()) {
        Print(stderr,
              QStringLiteral("quorvel: the program takes no file or other argument: "
                             "'%1'\n%2\n")
                  .arg(Shown(parser.positionalArguments().constFirst()), QLatin1String(kUsage)));
        return kUsageError;
    }
    if (parser.isSet(help)) {
        Print(stdout, Help());
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("Quorvel %1\n").arg(QLatin1String(quorvel::Version().text)));
        return 0;
    }
    // Reached with a bare "--", which sets no option and leaves no positional argument.
    return std::nullopt;
}

}  // namespace quorvel::app
