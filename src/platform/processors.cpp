#include "platform/processors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

namespace plorix {
namespace {

// A decimal number at the start of `text` (after blanks); false when there
// is none or it does not fit.
bool LeadingNumber(const std::string& text, long long* value) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  if (end == begin || errno != 0) return false;
  *value = v;
  return true;
}

int RoundedUpQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long processors = (quota + period - 1) / period;
  return static_cast<int>(std::min<long long>(processors, 1 << 20));
}

}  // namespace

int QuotaFromCpuMax(const std::string& text) {
  // "<quota> <period>", or "max <period>" for none.
  std::istringstream in(text);
  std::string quota, period;
  in >> quota >> period;
  long long q = 0, p = 0;
  if (quota == "max" || !LeadingNumber(quota, &q) || !LeadingNumber(period, &p)) return 0;
  return RoundedUpQuota(q, p);
}

int QuotaFromCfs(const std::string& quotaText, const std::string& periodText) {
  long long q = 0, p = 0;
  if (!LeadingNumber(quotaText, &q) || !LeadingNumber(periodText, &p)) return 0;
  return RoundedUpQuota(q, p);
}

}  // namespace plorix
