/*
 * Prints six fixed lines, then one for each row of Operations().
 */
#include "driver/help.h"

#include <string>

#include "driver/operations.h"
#include "os/console.h"
#include "settings/about.h"

namespace plorix {

void PrintHelp() {
  WriteConsoleLine(std::string("(c) ") + kCopyright);
  WriteConsoleLine("Convert JPG-files");
  WriteConsoleLine("Command-line :");
  WriteConsoleLine("  plorix CodeOperation MaskFiles [CompressionQuality]");
  WriteConsoleLine("CompressionQuality=5..100");
  WriteConsoleLine("CodeOperation :");
  // AllOperations() would add blank lines here: the rows past Operations() have an empty helpLine.
  for (const OperationInfo& op : Operations()) WriteConsoleLine(op.helpLine);
}

}  // namespace plorix
