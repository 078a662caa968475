/*
 * Reports to standard error the structural faults of a table that are not minor. noticeDamage
 * checks the structure at once. DamageWatch starts a data check on another thread when it is built
 * and prints that check's result when notice is called. Both return true only when at least one
 * non-minor fault was printed.
 */
#include "cli/DamageNotice.h"

#include "tables/io/Journal.h"

#include <QTextStream>

namespace quillora::cli {

namespace {

bool printFaults(const QString& table, const check::CheckReport& report)
{
    if (report.unreadable)
        return false;  // opening the table says why
    QTextStream err(stderr);
    bool damaged = false;
    for (const check::Fault& f : report.faults) {
        if (f.minor)
            continue;
        // The journal is consulted once, at the first non-minor fault. If it is busy, one line is
        // printed and the result is false even though faults were found.
        if (!damaged) {
            // Half of what another program is writing right now is no damage.
            const io::PendingJournal pending = io::pendingJournal(table);
            if (pending.kind == io::PendingJournal::Busy) {
                err << pending.text << QStringLiteral("; o que se lê agora pode estar incompleto") << '\n';
                return false;
            }
            err << QStringLiteral("A tabela %1 está danificada (use \"Verificar tabela...\" ou quillora-cli check):")
                       .arg(table)
                << '\n';
        }
        damaged = true;
        err << "  " << check::formatFault(f) << '\n';
    }
    return damaged;
}

}  // namespace

bool noticeDamage(const QString& table)
{
    if (!check::checkable(table))
        return false;
    return printFaults(table, check::checkTableStructure(table));
}

DamageWatch::DamageWatch(const QString& table) : table_(table)
{
    if (check::checkable(table))
        report_ = std::async(std::launch::async, [table] { return check::checkTableData(table); });
}

DamageWatch::~DamageWatch()
{
    // The destructor waits for a started check even when notice was never called, so the thread
    // never outlives the watch.
    if (report_.valid())
        report_.wait();
}

bool DamageWatch::notice()
{
    if (!report_.valid())
        return false;
    // get consumes the future, so a second notice on the same watch finds it invalid and returns
    // false.
    return printFaults(table_, report_.get());
}

}  // namespace quillora::cli
