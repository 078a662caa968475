/*
 * Dispatches the command-line program: the first argument picks a command, and the arguments after
 * it go to that command's function. Help and version are handled before any lookup; they print to
 * standard output and exit 0. An unknown command prints the full usage to standard error and exits
 * 2. A UsageError from a command prints its message and that command's own usage, with exit 2; any
 * other Error prints its text, with exit 1. The usage text feeds both the full help and the
 * per-command usage, so its indentation is part of how it works.
 */
#include "cli/CliArguments.h"
#include "cli/Commands.h"
#include "tables/Error.h"
#include "tables/io/Journal.h"

#include <QTextStream>

#include <functional>

namespace quillora::cli {

namespace {

// commandUsage depends on this layout. A command's line starts with two spaces and the command
// name. Its option continuations are indented eight or more spaces. Its description is indented
// six spaces, which ends that command's usage.
const char* const usageText =
    "uso: quillora-cli COMANDO [opções]\n"
    "\n"
    "Comandos:\n"
    "  info [--locale NOME] [--password S]... TABELA\n"
    "      formato, página de código, número de registros, campos e índices\n"
    "  dump [--locale NOME] [--password S]... [--index CAMPOS | --index-name NOME] [--filter EXPR] TABELA\n"
    "      os registros em CSV (RFC 4180, UTF-8) na saída padrão\n"
    "  process --source S --dest D --map ARQUIVO [--operation N|NOME] [--on-error stop|continue]\n"
    "          [--locale NOME] [--password S]... [--filter EXPR]\n"
    "      \"Processar\": a lista de campos (uma por linha) aplicada a cada registro da fonte\n"
    "  update --source S --dest D --map ARQUIVO --source-key CAMPO --dest-key CAMPO\n"
    "         [--on-error stop|continue] [--locale NOME] [--password S]... [--filter EXPR]\n"
    "      \"Atualizar\": o registro do destino com a mesma chave recebe os campos da fonte\n"
    "  compare --source S --dest D --map ARQUIVO --source-key CAMPO --dest-key CAMPO [--out ARQUIVO]\n"
    "          [--reconcile none|source-to-dest|dest-to-source] [--on-error stop|continue]\n"
    "          [--locale NOME] [--password S]... [--filter EXPR]\n"
    "      \"Comparar\": grava a lista de divergências (padrão: a do programa)\n"
    "  column TABELA --column CAMPO --operation zeros|fill|cut|sequence|recno|case [--width W]\n"
    "          [--value TEXTO] [--start S] [--count C] [--upper|--lower] [--from REGISTRO] [--index CAMPOS]\n"
    "          [--errors ARQUIVO] [--filter EXPR] [--locale NOME] [--password S]...\n"
    "      uma operação de coluna do registro REGISTRO até o último, na ordem atual; REGISTRO é o\n"
    "      número do registro (RecNo): no dBase, o número físico (o dos apagados também conta);\n"
    "      no Paradox, a posição na ordem atual; padrão: o primeiro registro da ordem\n"
    "\n"
    "  undo TABELA\n"
    "      \"Desfazer\": devolve todos os arquivos da tabela ao estado de antes da última operação que a\n"
    "      alterou; recusado quando não há o que desfazer ou um arquivo mudou depois dela\n"
    "  check TABELA...\n"
    "      verifica a família de cada tabela; uma linha por falha (arquivo: lugar: falha);\n"
    "      saída 0 sem falhas, 1 com falhas\n"
    "  repair TABELA [--out NOVA]\n"
    "      corrige no lugar o que não custa nenhum registro (pode ser desfeito com undo)\n"
    "\n"
    "  --version\n"
    "      o nome e a versão do programa\n"
    "\n"
    "Opções comuns: --locale NOME (pt_BR, en_US, ...; padrão: a do usuário), --password S (repetível)\n"
    "--dry-run (process, update, compare, column): executa pelo diário e desfaz tudo ao final; as\n"
    "  tabelas ficam byte a byte como estavam\n"
    "--errors ARQUIVO (process, update, compare, column): os registros com erro em CSV\n"
    "  (registro,chave,erro; em column, a chave é o valor da coluna antes da operação)\n"
    "--unmatched ARQUIVO (compare): os registros sem correspondência em CSV (lado,registro,chave)\n"
    "Ao final de process, update, compare e column, uma linha \"Resumo: ...\" com as contagens vai\n"
    "  para a saída de erro\n"
    "Saída: 0 sucesso, 1 erro, 2 uso incorreto.\n";

// Each call opens a fresh stream on standard error and adds a newline; the stream flushes when it
// is destroyed at the end of the call.
void printErr(const QString& text)
{
    QTextStream err(stderr);
    err << text << '\n';
}

// The usage of one command, as the help gives it (its first line and the lines that go on it).
QString commandUsage(const QString& command)
{
    // Walks the help line by line. Lines are skipped until the command's first line is found, its
    // continuations are collected, and the walk stops at the first other line.
    const QStringList lines = QString::fromUtf8(usageText).split(QLatin1Char('\n'));
    QStringList usage;
    for (const QString& line : lines) {
        if (usage.isEmpty()) {
            // The trailing space in the first pattern keeps one command name from matching a
            // longer one it prefixes. The second pattern matches a line holding the bare name.
            if (line.startsWith(QStringLiteral("  %1 ").arg(command)) || line == QStringLiteral("  %1").arg(command))
                usage << line.trimmed();
        } else if (line.startsWith(QLatin1String("        "))) {
            usage << line.trimmed();
        } else {
            break;
        }
    }
    // Gives the command's lines joined by single spaces into one line. If nothing matched, it
    // falls back to the generic "COMANDO [opções]".
    return QStringLiteral("uso: quillora-cli ") + (usage.isEmpty() ? QStringLiteral("COMANDO [opções]") : usage.join(QLatin1Char(' '))) +
           QStringLiteral("\nquillora-cli --help mostra todos os comandos e opções");
}

}  // namespace

int cliMain(const QStringList& args)
{
    // With no arguments at all, the full usage goes to standard error with exit 2, as for any
    // wrong use.
    if (args.isEmpty()) {
        printErr(QString::fromUtf8(usageText));
        return 2;
    }
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        QTextStream(stdout) << QString::fromUtf8(usageText);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        QTextStream(stdout) << "quillora-cli " << QUILLORA_VERSION << '\n';
        return 0;
    }
    // Each function receives only the arguments after the command name and returns the exit code
    // itself.
    const QHash<QString, std::function<int(const QStringList&)>> commands = {
        {QStringLiteral("info"), runInfo},
        {QStringLiteral("dump"), runDump},
        {QStringLiteral("process"), runProcess},
        {QStringLiteral("column"), runColumn},
        {QStringLiteral("update"), runUpdate},
        {QStringLiteral("compare"), runCompare},
        {QStringLiteral("undo"), runUndo},
        {QStringLiteral("check"), runCheck},
        {QStringLiteral("repair"), runRepair},
    };
    // A table whose last operation was interrupted is rolled back when it is opened; say so.
    io::setRecoveryNotifier([](const io::Recovery& r) { printErr(r.message); });
    const auto it = commands.constFind(command);
    // The recovery notifier is already installed here even when the command turns out to be
    // unknown.
    if (it == commands.constEnd()) {
        printErr(QStringLiteral("quillora-cli: comando desconhecido: %1").arg(command));
        printErr(QString::fromUtf8(usageText));
        return 2;
    }
    try {
        return it.value()(rest);
    } catch (const UsageError& e) {
        printErr(QStringLiteral("quillora-cli %1: %2").arg(command, e.text));
        printErr(commandUsage(command));
        return 2;
    } catch (const Error& e) {
        // Any other Error ends with exit 1. Exceptions of other types are not caught here.
        printErr(e.text());
        return 1;
    }
}

}  // namespace quillora::cli
