/*
 * Shows the counts of a record run in a modeless dialog that lives as a direct child of the main
 * window and is reused on later runs. showFor finds or creates it, stores whether undo is offered,
 * and then calls setResult. setResult reads that flag to decide whether the undo button shows, so
 * the flag must be set first. The save button writes the failed records of the stored result as
 * CSV to a file the user picks. The undo button hides the dialog and emits undoRequested for the
 * owner to act on.
 */
#include "app/RunSummaryDialog.h"

#include "run/RunCsv.h"
#include "run/RunSummary.h"
#include "tables/io/Backend.h"
#include "tables/io/OutputFile.h"
#include "toolkit/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora::app {

QString RunSummaryDialog::title()
{
    return QStringLiteral("Resumo do processamento");
}

RunSummaryDialog::RunSummaryDialog(QWidget* parent) : QDialog(parent)
{
    // showFor looks the dialog up by this object name to reuse it, so the two names must stay the
    // same.
    setObjectName(QStringLiteral("RunSummaryDialog"));
    setWindowTitle(title());
    setModal(false);
    // The dialog appears without taking focus, so the window where the run was started keeps its
    // input.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("summaryText"));
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QStringLiteral("&Salvar erros..."), QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("saveFailures"));
    undo_ = buttons->addButton(QStringLiteral("&Desfazer"), QDialogButtonBox::ActionRole);
    undo_->setObjectName(QStringLiteral("undoRun"));
    QPushButton* ok = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    layout->addWidget(buttons);
    connect(save_, &QPushButton::clicked, this, &RunSummaryDialog::saveClicked);
    // The dialog hides before the signal goes out, so whatever handles undoRequested finds it
    // already out of the way.
    connect(undo_, &QPushButton::clicked, this, [this] {
        hide();
        emit undoRequested();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

RunSummaryDialog* RunSummaryDialog::showFor(QWidget* mainWindow, const RecordRunResult& result, bool undoOffered)
{
    auto* dialog = mainWindow->findChild<RunSummaryDialog*>(QStringLiteral("RunSummaryDialog"),
                                                            Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new RunSummaryDialog(mainWindow);
    // This is set before setResult, because setResult reads it to show or hide the undo button.
    dialog->undoOffered_ = undoOffered;
    dialog->setResult(result);
    dialog->show();
    return dialog;
}

void RunSummaryDialog::setResult(const RecordRunResult& result)
{
    result_ = result;
    text_->setText(summaryText(result));
    // The save button appears only when the run has failed records to write.
    save_->setVisible(!result.failures.empty());
    // A run that changed the destination can be undone as a whole; a trial changed nothing.
    // (a run rolled back after a failed write left nothing to undo).
    undo_->setVisible(undoOffered_ && !result.trial && !result.rolledBack && result.appended + result.updated > 0);
    // The dialog resizes after the text changes, so a longer or shorter summary from a reused
    // dialog still fits.
    adjustSize();
}

bool RunSummaryDialog::saveFailures(const QString& path)
{
    // A new file put in place whole: a link at the name chosen is replaced, not written through.
    if (const int err = io::OutputFile::save(path, failedRecordsCsv(result_)); err < 0) {
        toolkit::messageBox(this, toolkit::MessageKind::Error,
                            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, io::errorText(err)),
                            toolkit::Ok);
        return false;
    }
    return true;
}

void RunSummaryDialog::saveClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Salvar registros com erro"), QString(),
                                                      QStringLiteral("Arquivos CSV (*.csv)"));
    // An empty path means the file dialog was cancelled, and nothing is written.
    if (!path.isEmpty())
        saveFailures(path);
}

}  // namespace quillora::app
