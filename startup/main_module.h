// `Main`: the small shell utilities that start-up and the windows share.
#ifndef POLLWICK_STARTUP_MAIN_MODULE_H_
#define POLLWICK_STARTUP_MAIN_MODULE_H_

#include <QString>

class QWidget;

namespace pollwick::Main {

inline constexpr int kDesktopFolderId = 0;
inline constexpr int kPathBufferLength = 512;
inline constexpr float kTwipsPerPixel = 15.0f;

// The path of a special folder in a buffer of kPathBufferLength characters:
// the path, one NUL, and spaces up to the end. The empty text when the folder
// cannot be found or its path does not fit. Only the desktop is known; where
// it does not exist, the home folder stands in for it.
QString SpecialFolderPath(int folder_id);

// The desktop folder's path followed by one separator; the empty text when
// there is no desktop folder.
QString FolderWithSeparator();

// Where an edge goes to centre `window_twips` on `screen_twips`: half the
// difference, in floating point, negative for a window larger than the screen.
float CenteredEdge(float screen_twips, float window_twips);

// Centres `window` on the whole primary screen: left edge first, then top.
void CenterOnScreen(QWidget& window);

// True when the last-modification time of `path` can be read. Never throws.
bool FileExists(const QString& path);

}  // namespace pollwick::Main

#endif  // POLLWICK_STARTUP_MAIN_MODULE_H_
