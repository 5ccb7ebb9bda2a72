/*
 * Builds a dialog from the request, runs it and converts the selection to a path; cancelling gives
 * nothing. The call returns only when the dialog closes, and its nested event loop lets other
 * queued work run meanwhile.
 */
#include "QtFolderChooser.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QString>

namespace quillmark {

std::optional<std::filesystem::path> QtFolderChooser::chooseFolder(const FolderChooserRequest& request) {
    // Qt's own dialog, so the message can be placed in it; the desktop's portal dialog has no room
    // for one.
    QFileDialog dialog(nullptr, QString::fromStdString(request.title),
                       QString::fromStdString(request.startingFolder.string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Read-only mode is what keeps the user from creating folders here.
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.message.empty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            // The dialog owns the label. With 4 rows and 3 columns it lands in a new row 4 and
            // spans columns 0 to 2.
            auto* message = new QLabel(QString::fromStdString(request.message), &dialog);
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.front().toStdString());
}

} // namespace quillmark
