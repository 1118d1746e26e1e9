// The batch run: list the files a mask names, transform each, report a line per file.
#pragma once

#include <string>
#include <vector>

namespace plorix {

// operation: one of the ten codes in upper case (validated by the entry).
void RunBatch(const std::string& operation, const std::string& mask, int quality,
              bool addOperationToName, bool overwrite, const std::string& settingsPath);

// Full paths of the non-empty regular files the mask names, in search order.
std::vector<std::string> ListSourceFiles(const std::string& mask);

std::string MakeOutputName(const std::string& source, const std::string& operation,
                           bool addOperationToName, bool overwrite);

}  // namespace plorix
