#include "driver/batch.h"

// Placeholder until the batch run lands; keeps the program linking.
namespace plorix {
void RunBatch(const std::string&, const std::string&, int, bool, bool, const std::string&) {}
std::vector<std::string> ListSourceFiles(const std::string&) { return {}; }
std::string MakeOutputName(const std::string& source, const std::string&, bool, bool) { return source; }
}  // namespace plorix
