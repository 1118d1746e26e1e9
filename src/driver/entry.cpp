#include "driver/entry.h"

// Placeholder until the entry lands; keeps the program linking.
namespace plorix {
int RunProgram(int, char**) { return 0; }
}  // namespace plorix
