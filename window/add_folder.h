// The folder browser of the output folder picker.
#ifndef POLLWICK_WINDOW_ADD_FOLDER_H_
#define POLLWICK_WINDOW_ADD_FOLDER_H_

#include <QString>

#include "window/dialogs.h"

namespace pollwick::AddFolder {

// Shows the folder dialog modally over `owner`. Returns the chosen folder
// with native separators and no final separator unless the folder is a root,
// or the empty text when the user cancelled.
QString BrowseForFolder(Dialogs& dialogs, QWidget* owner, const QString& title);

}  // namespace pollwick::AddFolder

#endif  // POLLWICK_WINDOW_ADD_FOLDER_H_
