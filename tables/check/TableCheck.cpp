/*
 * Dispatches table checks by extension: .dbf goes to the dBase checks and .db to the Paradox
 * checks. Any other extension gets a report marked unreadable with a single fault. A full check
 * also puts any pending recovery journal at the front of the faults. damaged and damagedRecords
 * reduce a report to a yes or no.
 */
#include "tables/check/TableCheck.h"

#include "tables/io/Journal.h"
#include "tables/io/JournalFormat.h"

#include "tables/check/DbaseCheck.h"
#include "tables/check/ParadoxFamilyCheck.h"

#include <QFileInfo>

namespace quillora::check {

namespace {

bool hasSuffix(const QString& path, const char* suffix)
{
    // The match ignores case, so "X.DBF" counts; a path without an extension never matches.
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

CheckReport notCheckable(const QString& path)
{
    CheckReport report;
    report.table = path;
    report.unreadable = true;
    report.faults.push_back(Fault{path, QString(), QStringLiteral("a verificação não está disponível para este formato"),
                                  true});
    return report;
}

}  // namespace

bool checkable(const QString& path)
{
    return hasSuffix(path, "dbf") || hasSuffix(path, "db");
}

namespace {

// A journal waiting beside the table is what other programs see first: the files may hold part
// of an operation, or someone is writing them right now.
void notePendingJournal(const QString& path, CheckReport& report)
{
    const io::PendingJournal pending = io::pendingJournal(path);
    // With no pending journal, the report is left unchanged.
    if (pending.kind == io::PendingJournal::None)
        return;
    Fault f;
    f.file = path + QLatin1String(io::kJournalSuffix);
    f.place = QStringLiteral("diário de recuperação");
    f.text = pending.text;
    // Inserted at the front so the journal is listed before every other fault.
    report.faults.insert(report.faults.begin(), f);
}

}  // namespace

CheckReport checkTable(const QString& path, const CheckProgress& progress)
{
    CheckReport report;
    if (hasSuffix(path, "dbf"))
        report = checkDbaseTable(path, progress);
    else if (hasSuffix(path, "db"))
        report = checkParadoxFamily(path, progress);
    else
        return notCheckable(path);
    notePendingJournal(path, report);
    return report;
}

CheckReport checkTableData(const QString& path)
{
    // For .dbf, checkDbaseTable is called without progress and with false. Every other path goes
    // through checkTable, where unknown formats become notCheckable.
    if (hasSuffix(path, "dbf"))
        return checkDbaseTable(path, {}, false);
    return checkTable(path);
}

CheckReport checkTableStructure(const QString& path)
{
    if (hasSuffix(path, "dbf"))
        return checkDbaseStructure(path);
    if (hasSuffix(path, "db"))
        return checkParadoxStructure(path);
    return notCheckable(path);
}

bool damaged(const CheckReport& report)
{
    // An empty report, or one with only minor faults, is not damaged.
    for (const Fault& f : report.faults)
        if (!f.minor)
            return true;
    return false;
}

bool damagedRecords(const CheckReport& report)
{
    for (const Fault& f : report.faults)
        if (f.inRecords)
            return true;
    return false;
}

}  // namespace quillora::check
