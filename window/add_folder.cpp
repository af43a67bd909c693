/*
 * Asks Dialogs for a folder and returns the path with the platform's native separators.
 */
#include "window/add_folder.h"

#include <QDir>

namespace pollwick::AddFolder {

QString BrowseForFolder(Dialogs& dialogs, QWidget* owner,
                        const QString& title) {
  return QDir::toNativeSeparators(dialogs.ChooseFolder(owner, title));
}

}  // namespace pollwick::AddFolder
