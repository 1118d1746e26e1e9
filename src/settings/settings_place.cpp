#include "settings/settings_place.h"

#include "os/atomic_file.h"
#include "os/diagnostics.h"
#include "os/file_tests.h"
#include "os/memory.h"
#include "os/read_file.h"
#include "os/user_folders.h"
#include "settings/file_services.h"

namespace plorix {
namespace {

constexpr const char* kSettingsName = "plorix.ini";

// Copies the file beside the program as the user's first settings file. A
// name taken meanwhile (another run did the same) is left as it is.
void StartFrom(const std::string& beside, const std::string& userFile) noexcept {
  try {
    FileContent content;
    if (ReadWholeFile(beside, content, MemoryBudget::Read().Bytes() / 2) != ReadOutcome::Ok) return;
    WriteFileAtomically(userFile, content.bytes.get(), content.size, OutputMode::CreateNew);
  } catch (...) {
    // Nothing copied: the run's first write makes the file from the defaults.
  }
}

}  // namespace

std::string ChooseSettingsPath(const std::string& programDirectory) {
  const std::string beside = programDirectory + kSettingsName;
  if (DriveWritable(beside)) return beside;
  const std::string config = UserConfigFolder();
  if (config.empty()) return beside;
  const std::string folder = config + "plorix" + std::string(1, config.back());
  const UserFolderCheck check = PrepareUserFolder(folder, kSettingsName);
  if (check.verdict == UserFolderVerdict::Unsafe) {
    // Another user could have planted the file there, or could swap it for
    // a link to one of ours: it is neither read nor written.
    WriteDiagnosticLine(DiagnosticLine(check.note + "; the settings there are not used, and this run saves none"));
    return beside;
  }
  if (check.verdict != UserFolderVerdict::Usable) return beside;
  const std::string userFile = folder + kSettingsName;
  if (!DriveWritable(userFile)) return beside;
  if (!NameTaken(userFile) && IsRegularFile(beside)) StartFrom(beside, userFile);
  return userFile;
}

}  // namespace plorix
