/*
 * Reads and writes the field-mapping list as UTF-8 text and checks its lines. Reading accepts only
 * an existing, readable regular file of at most 1 MiB. It decodes the file strictly as UTF-8,
 * drops a leading byte-order mark and rejects control characters other than line breaks and tabs;
 * every failure throws an Error with a Portuguese message. Writing and checking both split the
 * list through mappingLines, so a saved list has the same lines that were checked. Writing
 * replaces the file whole and keeps the permissions it had.
 */
#include "transfer/MappingFile.h"

#include "tables/Error.h"
#include "tables/io/Backend.h"
#include "tables/io/FileOps.h"
#include "tables/io/OutputFile.h"
#include "transfer/MappingList.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace quillora {

namespace {

// Lists are a few hundred lines at most; a file much larger was picked by mistake.
constexpr qint64 kLargestList = 1024 * 1024;

bool isControl(QChar c)
{
    // DEL (0x7F) and characters above it are not treated as control characters here.
    return c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t');
}

}  // namespace

QString readMappingFile(const QString& path)
{
    // Said in the user's words; and nothing but a plain file is read (a pipe would wait forever).
    const QFileInfo info(path);
    int problem = 0;
    // The first matching check wins. Something that exists but is neither a directory nor a
    // regular file, such as a pipe, gets ESPIPE.
    if (!info.exists())
        problem = ENOENT;
    else if (info.isDir())
        problem = EISDIR;
    else if (!info.isFile())
        problem = ESPIPE;
    else if (!info.isReadable())
        problem = EACCES;
    QFile file(path);
    // The open is only tried when the earlier checks passed, so EIO covers only a failed open.
    if (problem == 0 && !file.open(QIODevice::ReadOnly))
        problem = EIO;
    if (problem != 0)
        throw Error(QStringLiteral("Não foi possível ler a lista de campos %1: %2").arg(path, io::errorText(problem)));
    if (file.size() > kLargestList)
        throw Error(QStringLiteral("O arquivo %1 é grande demais para uma lista de campos").arg(path));
    // Reading at most one byte past the limit catches a file that grew after the size check. A
    // file of exactly 1048576 bytes is still accepted.
    const QByteArray bytes = file.read(kLargestList + 1);
    if (bytes.size() > kLargestList)
        throw Error(QStringLiteral("O arquivo %1 é grande demais para uma lista de campos").arg(path));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString list = utf8.decode(bytes);
    if (utf8.hasError())
        throw Error(QStringLiteral("A lista de campos %1 não está em UTF-8").arg(path));
    // A byte-order mark survives decoding as U+FEFF and is removed here.
    if (list.startsWith(QChar(0xFEFF)))
        list.remove(0, 1);
    for (QChar c : list) {
        if (isControl(c))
            throw Error(QStringLiteral("O arquivo %1 não é uma lista de campos: tem caracteres de controle").arg(path));
    }
    return list;
}

void writeMappingFile(const QString& path, const QString& list)
{
    QByteArray bytes;
    for (const QString& line : mappingLines(list))
        bytes += line.toUtf8() + '\n';
    // A list saved again keeps the permissions it had.
    if (const int err = io::OutputFile::save(path, bytes, io::permsFrom({path})); err < 0)
        throw Error(QStringLiteral("Não foi possível gravar a lista de campos %1: %2").arg(path, io::errorText(err)));
}

QStringList mappingProblems(const QString& list)
{
    QStringList problems;
    const QStringList lines = mappingLines(list);
    // Blank lines are skipped but still counted, so "A=@1\n\n=NOME" reports "Linha 3". Only the
    // first '=' splits a line: in "A=B=C" the source is "B=C" and is not a fault.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        QString why;
        // Only one reason is given per line: a missing '=' first, then an empty destination, then
        // an empty source.
        if (eq < 0)
            why = QStringLiteral("falta o sinal = entre o campo destino e a origem");
        else if (line.left(eq).trimmed().isEmpty())
            why = QStringLiteral("falta o nome do campo destino antes do =");
        else if (line.mid(eq + 1).trimmed().isEmpty())
            why = QStringLiteral("falta a origem depois do = (um campo da fonte, #texto ou @número)");
        if (!why.isEmpty())
            problems << QStringLiteral("Linha %1: %2: \"%3\"").arg(i + 1).arg(why, line);
    }
    return problems;
}

}  // namespace quillora
