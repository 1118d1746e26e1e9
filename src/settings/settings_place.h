// Where the settings file is kept: beside the program whenever that folder
// takes a file (a portable copy, as always), else in the user's own folder.
#pragma once

#include <string>

namespace plorix {

// The settings path of a run, decided before its first access:
//  - "plorix.ini" in `programDirectory` when the probe finds that folder
//    writable;
//  - otherwise "plorix.ini" in the folder "plorix" of the user's settings
//    folder (UserConfigFolder), made when missing. A file not there yet is
//    started from the bytes of the file beside the program, if there is one
//    (a packager's or an administrator's defaults); from then on it is
//    treated exactly as the file beside the program would be;
//  - the path beside the program again when that folder cannot be made or
//    written either, or may not keep the settings (PrepareUserFolder: it or
//    a folder above is another user's or writable by others, it would be
//    made in another user's home, or the file is a link; one line on
//    standard error says so): the run then reads what is there and writes
//    nothing.
// Raises nothing: a failure to start the user's file from the other leaves
// it to the run's first write, which fails or not as for any settings file.
std::string ChooseSettingsPath(const std::string& programDirectory);

}  // namespace plorix
