/*
 * Builds the lines of the divergence list and writes them through DivergenceWriter. The header
 * functions show each table's absolute, cleaned path, while differenceLine and recordOptionsText
 * format one differing field for the list and for the dialog. The writer opens its output file in
 * the constructor but keeps a failure as text instead of throwing it. checkOpen throws that text,
 * append drops lines while it is set, and commit throws either the open failure or its own.
 */
#include "reconcile/DivergenceList.h"

#include "tables/Error.h"
#include "tables/Table.h"
#include "tables/io/Backend.h"

#include <QDir>
#include <QFileInfo>

namespace quillora {

QString divergenceListPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\LISTADIVERGENCIAS.txt");
#else
    return QDir::homePath() + QStringLiteral("/LISTADIVERGENCIAS.txt");
#endif
}

namespace {

QString fullPath(const Table& table)
{
    // The two names are joined as they stand, with no separator added; cleanPath and
    // absoluteFilePath then turn, for example, "./x.dbf" run from /home/u into /home/u/x.dbf.
    const QString path = table.DatabaseName() + table.TableName();
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString cannotWrite(const QString& path, const QString& reason)
{
    return QStringLiteral("Não foi possível gravar a lista de divergências %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Why the list's new file could not be made, in the user's words where we can tell.
QString openFailure(const QString& path, const QString& reason)
{
    const QFileInfo list(path);
    const QString folder = QDir::cleanPath(list.absolutePath());
    const QFileInfo folderInfo(folder);
    const QString shownFolder = QDir::toNativeSeparators(folder);
    // Checks run from the folder down to the file, and the first that applies gives the reason;
    // when none applies, the system's reason passed in is returned.
    if (!folderInfo.exists())
        return QStringLiteral("a pasta %1 não existe").arg(shownFolder);
    if (!folderInfo.isDir())
        return QStringLiteral("%1 não é uma pasta").arg(shownFolder);
    // A folder already standing at the list's own name cannot be replaced by a file.
    if (list.isDir())
        return QStringLiteral("já existe uma pasta com esse nome");
    if (!folderInfo.isWritable())
        return QStringLiteral("não há permissão para gravar na pasta %1").arg(shownFolder);
    // An existing list that cannot be written gives its own reason, even though the folder allows
    // writing.
    if (list.exists() && !list.isWritable())
        return QStringLiteral("não há permissão para gravar no arquivo");
    return reason;
}

}  // namespace

QString destinationHeader(const Table& destination)
{
    return QStringLiteral("Destino: ") + fullPath(destination);
}

QString sourceHeader(const Table& source)
{
    return QStringLiteral("Fonte..: ") + fullPath(source);
}

QString ruleLine()
{
    return QString(94, QLatin1Char('-'));
}

QString differenceLine(const QString& key, const QString& destinationName, const QString& destinationValue,
                       const QString& sourceName, const QString& sourceValue)
{
    return QStringLiteral("Chave: ") + key + QStringLiteral(" >>> Destino: ") + destinationName + QLatin1Char('=') +
           destinationValue + QStringLiteral("  <>   Fonte: ") + sourceName + QLatin1Char('=') + sourceValue;
}

QString recordOptionsText(const QString& key, const QString& destinationName, const QString& destinationValue,
                          const QString& sourceName, const QString& sourceValue)
{
    return QStringLiteral("Chave: ") + key + QLatin1Char('\r') + QStringLiteral(">>> Destino: ") + destinationName +
           QStringLiteral("= ") + destinationValue + QStringLiteral(" <>  Fonte: ") + sourceName +
           QStringLiteral("= ") + sourceValue;
}

DivergenceWriter::DivergenceWriter(const QString& path, unsigned perms)
    : path_(path), encoder_(QStringConverter::System)
{
    if (const int err = file_.open(path, perms); err < 0)
        openError_ = openFailure(path, io::errorText(err));
}

void DivergenceWriter::checkOpen() const
{
    if (!openError_.isEmpty())
        throw Error(cannotWrite(path_, openError_));
}

void DivergenceWriter::append(const QString& line)
{
    // After a failed open every line is dropped silently; commit reports the failure instead.
    if (!openError_.isEmpty())
        return;
    QByteArray bytes = encoder_.encode(line);
    bytes.append("\r\n", 2);
    file_.write(bytes);  // a failure comes back from commit()
}

void DivergenceWriter::commit()
{
    // A file that never opened is reported with its open failure rather than being committed.
    checkOpen();
    if (const int err = file_.commit(); err < 0)
        throw Error(cannotWrite(path_, io::errorText(err)));
}

}  // namespace quillora
