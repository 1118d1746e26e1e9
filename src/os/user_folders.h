// The per-user folder where a program keeps its settings, and making it.
#pragma once

#include <string>

namespace plorix {

// The folder for per-user settings, ending in a delimiter: on POSIX
// $XDG_CONFIG_HOME (when set to an absolute path), else $HOME/.config; on
// Windows %APPDATA%. Empty when the environment names none.
std::string UserConfigFolder();

// Makes the folder and every missing folder above it: on POSIX with mode
// 0700 for a private folder (the settings'), as the user's umask allows for
// a shared one (outputs). True when the folder exists afterwards.
enum class FolderAccess { Private, Shared };
bool MakeFolders(const std::string& folder, FolderAccess access = FolderAccess::Private) noexcept;

// Whether the per-user settings folder `folder` (ending in a delimiter) may
// keep the file `fileName`, the folder made first when it is missing and may
// be made. On POSIX, as ssh judges its own folder: the folder must belong to
// this user and the folders above it, up to the home folder (up to the root
// for one outside it), to this user or root, and none may be writable by
// other users, save a folder above with the sticky bit (as /tmp), where
// nobody else can move what is ours; nothing is made in a home folder of
// another user; and the file must not be a symbolic link. `Unsafe` comes with
// a note for people: the path and why.
enum class UserFolderVerdict { Usable, CannotMake, Unsafe };
struct UserFolderCheck {
  UserFolderVerdict verdict = UserFolderVerdict::CannotMake;
  std::string note;
};
UserFolderCheck PrepareUserFolder(const std::string& folder, const std::string& fileName) noexcept;

}  // namespace plorix
